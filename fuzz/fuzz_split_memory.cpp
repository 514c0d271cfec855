// Fuzzes the splitting mode in memory with any input GIF, edited block by
// block: one split a run, and what the split alone tells of itself. Its
// status is its report's, it gives records exactly when it succeeds, and
// then it leaves the header, one GIF per frame the records list and the
// control text last, each under its name. The split's agreement with a
// look, its text and an assembly of what it leaves is split_roundtrip's.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "checks.h"
#include "mutate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    flipset_files* files = new_files();
    flipset_animation* animation = nullptr;
    flipset_report report;
    int status = split_checked(data, size, files, &animation, report);
    if (status == FLIPSET_OK) {
        std::size_t frames = flipset_frame_count(animation);
        std::size_t count = flipset_files_count(files);
        require(count == frames + 2, "a file for the header, each frame and the text");
        require(std::strcmp(flipset_files_name(files, 0), "_000_.gif") == 0, "the header first");
        require(std::strcmp(flipset_files_name(files, count - 1), "_000_.ctr") == 0,
                "the control text last");
        char name[32];
        for (std::size_t frame = 1; frame <= frames; ++frame) {
            std::snprintf(name, sizeof name, "_%03zu_.gif", frame);
            require(std::strcmp(flipset_files_name(files, frame), name) == 0,
                    "the frames in order, under their names");
        }
        long loop_count = flipset_get(animation, 0, FLIPSET_LOOPCOUNT);
        require(loop_count >= FLIPSET_PLAY_ONCE && loop_count <= 65535, "a loop count");
    }
    flipset_animation_free(animation);
    flipset_files_free(files);
    return 0;
}

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t max_size, unsigned seed) {
    return mutate_gif(data, size, max_size, seed);
}
