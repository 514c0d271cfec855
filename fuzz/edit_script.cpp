// The edit scripts of the edits' fuzz targets.
#include "edit_script.h"

#include <algorithm>
#include <vector>

#include "checks.h"

namespace {

// The edit byte is reduced modulo this, so its values are 0 to 12, and 10 is handled by the
// default case. For example, an edit byte of 23 gives 10, a set of a field, and 24 gives 11, an
// added extension.
constexpr int edit_count = 13;

// One byte per frame from `seed`: none (every frame) for 0.
std::vector<unsigned char> selection(std::uint8_t seed, std::size_t frames) {
    std::vector<unsigned char> selected(frames);
    // Unsigned arithmetic wraps, and each frame's flag is bit 16 of the state, which is stepped by
    // one multiply-and-add per frame. A seed of 0 still fills the flags, but apply then passes
    // null instead.
    unsigned bits = seed * 2654435761u;
    for (std::size_t i = 0; i < frames; ++i, bits = bits * 1103515245u + 12345u)
        selected[i] = static_cast<unsigned char>((bits >> 16) & 1);
    return selected;
}

// The screen's width and height (the header's size, or its GIF's); 0 for a
// size unknown, which an insert refuses.
long screen_side(const flipset_animation* animation, flipset_field size, flipset_field own) {
    long side = flipset_get(animation, 0, size);
    // A header size wider than 16 bits is masked: 70000 becomes 4464. When there is no header
    // size, the GIF's own screen size is used, and an unknown -1 is clamped to 0.
    return side > 0 ? side & 0xFFFF : std::max(flipset_get(animation, 0, own), 0L);
}

}  // namespace

int apply(const Step& step, flipset_animation* animation, flipset_files* files,
          const flipset_animation* other, const flipset_files* other_files) {
    std::size_t frames = flipset_frame_count(animation);
    std::vector<unsigned char> selected = selection(step.select, frames);
    // A null selection stands for every frame, the case that select 0 names.
    const unsigned char* chosen = step.select == 0 ? nullptr : selected.data();
    flipset_report report;
    switch (step.edit % edit_count) {
        case 11: {  // an extension, its sub-blocks well formed or not
            const unsigned char good[] = {2, 'h', 'i', 1, step.b, 0};
            const unsigned char bad[] = {5, 'x', 0};
            // Bit 0 of select picks the form. The good one has sub-blocks of 2 and 1 bytes and a
            // zero terminator. The bad one declares 5 bytes but holds only one before its zero.
            bool well_formed = (step.select & 1) == 0;
            // The position ranges up to frames + 1, one past the last record, so edits just out of
            // range are tried as well.
            return flipset_extension_add(animation, step.a, step.b % (frames + 2),
                                         well_formed ? good : bad,
                                         well_formed ? sizeof good : sizeof bad, &report);
        }
        case 12:
            // The index can equal the extension count: with no extensions it is always 0.
            return flipset_extension_remove(
                animation, step.a % (flipset_extension_count(animation) + 1), &report);
        case 0:
            // The factor step.a / 16.0 runs from 0 to 15.9375 in sixteenths.
            return flipset_retime(animation, chosen, step.a / 16.0, step.b & 1, &report);
        case 1:
            return flipset_set_rate(animation, chosen, step.a / 2.0, step.b & 1, &report);
        case 2:
            // The delay runs from 0 to 65790: a and b both 255 give 255 × 257 + 255.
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
        // The record index is step.a modulo (frames + 1). Record 0 gets a loop count and every
        // frame gets a disposal, with a value from 0 to 7.
        default:  // a value of a field, within what a GIF holds
            return flipset_set(animation, step.a % (frames + 1),
                               step.a % (frames + 1) == 0 ? FLIPSET_LOOPCOUNT : FLIPSET_DISPOSAL,
                               step.b % 8, &report);
    }
}

bool inserts(const Step& step) {
    // The same reduction as in apply, so this is true exactly for case 9.
    return step.edit % edit_count == 9;
}

bool too_slow(const Step& step, const flipset_animation* animation,
              const flipset_animation* other, std::size_t most_frames, long most_cleared) {
    int edit = step.edit % edit_count;
    // Ping-pong, duplicate and insert each grow the frames, so they are skipped once the frame
    // count passes most_frames.
    if (flipset_frame_count(animation) > most_frames && (edit == 5 || edit == 6 || edit == 9))
        return true;
    if (edit != 9)
        return false;
    // The screen grows to hold both.
    long wide = std::max(screen_side(animation, FLIPSET_SIZEX, FLIPSET_SCREEN_WIDTH),
                         screen_side(other, FLIPSET_SIZEX, FLIPSET_SCREEN_WIDTH));
    long high = std::max(screen_side(animation, FLIPSET_SIZEY, FLIPSET_SCREEN_HEIGHT),
                         screen_side(other, FLIPSET_SIZEY, FLIPSET_SCREEN_HEIGHT));
    // For example, with most_cleared at 1 << 16, a 256 by 256 screen passes and a 257 by 256 one
    // is skipped. An unknown side counts as 0, so it always passes.
    return wide * high > most_cleared;
}

bool copy_files(const flipset_files* from, flipset_files* to) {
    for (std::size_t i = 0; i < flipset_files_count(from); ++i) {
        std::size_t size = 0;
        const unsigned char* data = flipset_files_data(from, i, &size);
        // A failed add aborts through require, so whenever this function returns, it returns true.
        require(flipset_files_add(to, flipset_files_name(from, i), data, size, nullptr, nullptr) ==
                    FLIPSET_OK,
                "a file copied");
    }
    return true;
}
