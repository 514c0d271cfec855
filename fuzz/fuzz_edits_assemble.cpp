// Fuzzes the edits against what they promise, on the records of a split: an
// edit script and a GIF, edited byte by byte and block by block (see mutate.h
// for the layout). Every edit that succeeds leaves records that assemble,
// when the split's records did; one that fails leaves the records as they
// were. An assembly and a formatting for each edit: edits fuzzes the edits
// alone, many times as fast.
#include <cstdint>
#include <string>
#include <vector>

#include "checks.h"
#include "edit_script.h"
#include "mutate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<Bytes> parts = split_parts(data, size);
    if (parts.size() < 2)
        return 0;
    const Bytes& gif = parts[1];
    flipset_files* files = new_files();
    flipset_files* other_files = new_files();
    flipset_animation* animation = nullptr;
    flipset_animation* other = nullptr;
    flipset_report report;
    // The GIF inserted is a second split of the same one: its records and
    // files copied, not split again.
    if (flipset_split_memory(gif.data(), gif.size(), nullptr, files, &animation, &report) ==
            FLIPSET_OK &&
        copy_files(files, other_files) &&
        flipset_animation_copy(animation, &other, nullptr) == FLIPSET_OK &&
        assembles(animation, files).status == FLIPSET_OK) {
        const Bytes& script = parts[0];
        for (std::size_t at = 0; at + 4 <= script.size() && at < 4 * 8; at += 4) {
            Step step = {script[at], script[at + 1], script[at + 2], script[at + 3]};
            if (too_slow(step, animation, other, 500, 1L << 22))
                continue;
            const std::string before = format(animation);
            if (apply(step, animation, files, other, other_files) == FLIPSET_OK) {
                require(assembles(animation, files).status == FLIPSET_OK,
                        "edited records assemble");
            } else {
                require(format(animation) == before, "a failed edit leaves the records");
            }
        }
    }
    flipset_animation_free(animation);
    flipset_animation_free(other);
    flipset_files_free(files);
    flipset_files_free(other_files);
    return 0;
}

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t max_size, unsigned seed) {
    return mutate_script_and_gif(data, size, max_size, seed);
}
