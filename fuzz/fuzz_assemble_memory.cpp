// Fuzzes the assembling mode in memory: a control text and the GIFs it names,
// edited record by record and block by block (see mutate.h for the layout).
// One assembly a run, and what it alone tells of itself: its status is its
// report's, and it gives an animation exactly when it succeeds, a GIF89a
// from its signature to its trailer. Its agreement with the records and the
// split is assemble_roundtrip's.
//
// An assembly is stopped, through the progress callback, once it has copied
// `image_bytes_limit` of image data. What lies past that is the same frames
// again, hundreds of times when a text names one file in every record, and
// such outputs cost the sanitizer a fresh mapping and a copy at every doubling
// of the buffer: a few of them took half the target's time. Stopping also
// fuzzes the stop itself. assemble_roundtrip assembles every input whole.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "checks.h"
#include "mutate.h"

namespace {

constexpr std::size_t image_bytes_limit = std::size_t{256} << 10;

struct Progress {
    std::size_t frames = 0;
    bool stopped = false;
};

// Called after each frame (an input this small never reaches the calls
// within a long frame): the frames counted one by one.
int stop_past_the_limit(void* data, std::size_t frames_done, std::size_t bytes_done) {
    auto* progress = static_cast<Progress*>(data);
    require(frames_done == progress->frames + 1, "progress after each frame");
    progress->frames = frames_done;
    progress->stopped = bytes_done >= image_bytes_limit;
    return progress->stopped ? 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<Bytes> parts = split_parts(data, size);
    flipset_files* files = new_files();
    // Lent, not copied: the parts outlive the set.
    for (std::size_t i = 1; i < parts.size(); ++i)
        require(flipset_files_lend(files, part_names[i - 1], parts[i].data(), parts[i].size(),
                                   nullptr) == FLIPSET_OK,
                "a file lent");
    unsigned char* gif = nullptr;
    std::size_t gif_size = 0;
    flipset_report report;
    Progress progress;
    flipset_options options{};
    options.size = sizeof options;
    options.progress = stop_past_the_limit;
    options.progress_data = &progress;
    int status = flipset_assemble_memory(parts[0].data(), parts[0].size(), files, &options, &gif,
                                         &gif_size, &report);
    require(status == report.status && status <= FLIPSET_FAILED, "the assembly's status");
    require(!progress.stopped || report.code == FLIPSET_E_STOPPED, "a stop reported as one");
    require((gif != nullptr) == (status == FLIPSET_OK), "an animation exactly on success");
    if (gif != nullptr) {
        require(gif_size >= 14 && std::memcmp(gif, "GIF89a", 6) == 0, "a GIF89a");
        require(gif[gif_size - 1] == 0x3B, "a trailer at the end");
    }
    std::free(gif);
    flipset_files_free(files);
    return 0;
}

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t max_size, unsigned seed) {
    return mutate_parts(data, size, max_size, seed);
}
