// Fuzzes the splitting mode in memory against the calls that read what it
// reads or what it leaves, with any input GIF, edited block by block. A look
// at the GIF gives the split's records; the records are those of the control
// text the split wrote, but for the loop count; what a split leaves
// assembles again, from its text and from its records alike, unless its
// frames need the global colour table that the input lacks. Five calls a
// run: split_memory fuzzes the split alone, several times as fast.
#include <cstdint>
#include <cstring>
#include <string>

#include "checks.h"
#include "mutate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    flipset_files* files = new_files();
    flipset_animation* animation = nullptr;
    flipset_report report;
    int status = split_checked(data, size, files, &animation, report);

    flipset_animation* looked = nullptr;
    flipset_report look_report;
    flipset_look(data, size, nullptr, &looked, &look_report);
    require(same_report(report, look_report), "a look reports as the split");
    require(status != FLIPSET_OK || same_records(animation, looked), "a look gives the records");
    flipset_animation_free(looked);

    if (status == FLIPSET_OK) {
        // The control text comes last, once the frames are written.
        std::size_t count = flipset_files_count(files);
        require(std::strcmp(flipset_files_name(files, count - 1), "_000_.ctr") == 0,
                "a control file after a split");
        std::size_t length = 0;
        const unsigned char* control = flipset_files_data(files, count - 1, &length);
        long loop_count = flipset_get(animation, 0, FLIPSET_LOOPCOUNT);
        require(loop_count >= FLIPSET_PLAY_ONCE && loop_count <= 65535, "a loop count");

        flipset_report from_text;
        assemble(control, length, files, from_text);
        bool global_table = (data[10] & 0x80) != 0;
        require(from_text.status == FLIPSET_OK ||
                    (!global_table && from_text.code == FLIPSET_E_FRAME_NO_TABLE),
                "what a split leaves assembles");
        flipset_report from_records = assembles(animation, files);
        require(from_records.status == from_text.status && from_records.code == from_text.code,
                "the records assemble as the text does");

        require(flipset_set(animation, 0, FLIPSET_LOOPCOUNT, 0, nullptr) == FLIPSET_OK,
                "a loop count set");
        require(format(animation) == std::string(reinterpret_cast<const char*>(control), length),
                "the records format as the split's control text");
    }
    flipset_animation_free(animation);
    flipset_files_free(files);
    return 0;
}

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t max_size, unsigned seed) {
    return mutate_gif(data, size, max_size, seed);
}
