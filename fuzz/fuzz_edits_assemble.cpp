// Fuzzes the edits on the records of a split: an edit script and a GIF,
// edited byte by byte and block by block (see mutate.h for the layout). Every
// edit that succeeds leaves records that assemble, when the split's records
// did; one that fails leaves the records as they were.
#include <cstdint>
#include <string>
#include <vector>

#include "checks.h"
#include "mutate.h"

namespace {

constexpr int edit_count = 13;

// Each step of the script: what to do, two arguments and a selection.
struct Step {
    std::uint8_t edit, a, b, select;
};

// One byte per frame from `seed`: none (every frame) for 0.
std::vector<unsigned char> selection(std::uint8_t seed, std::size_t frames) {
    std::vector<unsigned char> selected(frames);
    unsigned bits = seed * 2654435761u;
    for (std::size_t i = 0; i < frames; ++i, bits = bits * 1103515245u + 12345u)
        selected[i] = static_cast<unsigned char>((bits >> 16) & 1);
    return selected;
}

int apply(const Step& step, flipset_animation* animation, flipset_files* files,
          const flipset_animation* other, const flipset_files* other_files) {
    std::size_t frames = flipset_frame_count(animation);
    std::vector<unsigned char> selected = selection(step.select, frames);
    const unsigned char* chosen = step.select == 0 ? nullptr : selected.data();
    flipset_report report;
    switch (step.edit % edit_count) {
        case 11: {  // an extension, its sub-blocks well formed or not
            const unsigned char good[] = {2, 'h', 'i', 1, step.b, 0};
            const unsigned char bad[] = {5, 'x', 0};
            bool well_formed = (step.select & 1) == 0;
            return flipset_extension_add(animation, step.a, step.b % (frames + 2),
                                         well_formed ? good : bad,
                                         well_formed ? sizeof good : sizeof bad, &report);
        }
        case 12:
            return flipset_extension_remove(
                animation, step.a % (flipset_extension_count(animation) + 1), &report);
        case 0:
            return flipset_retime(animation, chosen, step.a / 16.0, step.b & 1, &report);
        case 1:
            return flipset_set_rate(animation, chosen, step.a / 2.0, step.b & 1, &report);
        case 2:
            return flipset_set_delay(animation, chosen, step.a * 257L + step.b, &report);
        case 3:
            return flipset_reverse(animation, chosen, &report);
        case 4:
            return flipset_keep(animation, chosen, step.a & 1, step.b & 1, &report);
        case 5:
            return flipset_ping_pong(animation, &report);
        case 6:
            return flipset_duplicate(animation, chosen, &report);
        case 7:
            return flipset_move(animation, chosen, step.a % (frames + 2), &report);
        case 8:
            return flipset_remove_repeats(animation, files, &report);
        case 9:
            return flipset_insert(animation, files, step.a % (frames + 2), other, other_files,
                                  step.b & 1, &report);
        default:  // a value of a field, within what a GIF holds
            return flipset_set(animation, step.a % (frames + 1),
                               step.a % (frames + 1) == 0 ? FLIPSET_LOOPCOUNT : FLIPSET_DISPOSAL,
                               step.b % 8, &report);
    }
}

// A screen of more than 4 million pixels (the header's size, or its GIF's):
// its clearing frame is kilobytes to megabytes of codes. A screen of unknown
// size is not: the insert refuses it.
bool huge_screen(const flipset_animation* animation) {
    long wide = flipset_get(animation, 0, FLIPSET_SIZEX);
    long high = flipset_get(animation, 0, FLIPSET_SIZEY);
    wide = wide > 0 ? wide & 0xFFFF : flipset_get(animation, 0, FLIPSET_SCREEN_WIDTH);
    high = high > 0 ? high & 0xFFFF : flipset_get(animation, 0, FLIPSET_SCREEN_HEIGHT);
    return wide > 0 && high > 0 && wide * high > (1L << 22);
}

bool copy_files(const flipset_files* from, flipset_files* to) {
    for (std::size_t i = 0; i < flipset_files_count(from); ++i) {
        std::size_t size = 0;
        const unsigned char* data = flipset_files_data(from, i, &size);
        require(flipset_files_add(to, flipset_files_name(from, i), data, size, nullptr, nullptr) ==
                    FLIPSET_OK,
                "a file copied");
    }
    return true;
}

}  // namespace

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
            // Doubling edits, a few times over, would only make the runs slow.
            int edit = step.edit % edit_count;
            if (flipset_frame_count(animation) > 500 && (edit == 5 || edit == 6 || edit == 9))
                continue;
            // So would inserts on a huge screen: the frame that clears it,
            // up to 2.9 MB of codes, is written again at every assembly
            // after. The edits' tests decode clearing frames of such screens.
            if (edit == 9 && huge_screen(animation))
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
