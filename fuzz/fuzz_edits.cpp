// Fuzzes the edits on records made of any bytes: a header and up to twelve
// frames naming the fixed GIFs (or a missing one), with numbers of any value,
// then up to eight edits. No GIF is split or assembled, so the edits have
// the runs to themselves; what each alone tells is checked: one that
// succeeds on records a GIF can hold (both, for an insert) leaves records a
// GIF can hold, one that fails leaves the records as they were. Edits on the records of real GIFs,
// each result assembled, are edits_assemble's.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>

#include "checks.h"
#include "edit_script.h"

namespace {

const char* const names[] = {"h.gif", "f.gif", "l.gif", "none.gif"};

long number(FuzzedDataProvider& input) {
    switch (input.ConsumeIntegralInRange(0, 3)) {
        case 0:
            return input.ConsumeIntegralInRange(-1, 3);
        case 1:
            return input.ConsumeIntegralInRange(0, 300);
        case 2:
            return input.ConsumeIntegralInRange(65530, 65536);
        default:
            return input.ConsumeIntegral<int>();
    }
}

const flipset_field header_fields[] = {FLIPSET_SIZEX, FLIPSET_SIZEY, FLIPSET_BACKGROUND,
                                       FLIPSET_RATIO};
const flipset_field frame_fields[] = {FLIPSET_POSX,     FLIPSET_POSY,  FLIPSET_LOCALCOLOR,
                                      FLIPSET_DISPOSAL, FLIPSET_INPUT, FLIPSET_DELAY,
                                      FLIPSET_TRANSPAR};

flipset_animation* records(FuzzedDataProvider& input) {
    std::size_t frames = input.ConsumeIntegralInRange<std::size_t>(0, 12);
    flipset_animation* animation = nullptr;
    require(flipset_animation_new(frames, &animation, nullptr) == FLIPSET_OK, "records");
    for (std::size_t record = 0; record <= frames; ++record) {
        const char* name = names[input.ConsumeIntegralInRange(0, 3)];
        require(flipset_set_name(animation, record, name, std::strlen(name), nullptr) ==
                    FLIPSET_OK,
                "a name set");
        if (record == 0) {
            for (flipset_field field : header_fields)
                flipset_set(animation, 0, field, number(input), nullptr);
            long loop_count = input.ConsumeBool() ? FLIPSET_PLAY_ONCE : number(input);
            flipset_set(animation, 0, FLIPSET_LOOPCOUNT, loop_count, nullptr);
        } else {
            for (flipset_field field : frame_fields)
                flipset_set(animation, record, field, number(input), nullptr);
        }
    }
    return animation;
}

void lend_files(const flipset_files* from, flipset_files* to) {
    for (std::size_t i = 0; i < flipset_files_count(from); ++i) {
        std::size_t length = 0;
        const unsigned char* bytes = flipset_files_data(from, i, &length);
        require(flipset_files_lend(to, flipset_files_name(from, i), bytes, length, nullptr) ==
                    FLIPSET_OK,
                "a file lent");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static flipset_files* const fixed = fixed_files();
    FuzzedDataProvider input(data, size);
    // The edits read the fixed files; an insert adds files, to a set of the
    // run's own, made for the first.
    flipset_files* files = fixed;
    // Facts from the GIFs named: a missing one leaves them unknown. The
    // other's are read only for an insert, the one edit that reads them.
    flipset_animation* animation = records(input);
    require(flipset_facts(animation, files, nullptr) == FLIPSET_OK, "facts read");
    flipset_animation* other = records(input);
    bool other_read = false;
    bool other_held = false;
    for (int steps = 0; steps < 8 && input.remaining_bytes() > 0; ++steps) {
        Step step;
        step.edit = input.ConsumeIntegral<std::uint8_t>();
        step.a = input.ConsumeIntegral<std::uint8_t>();
        step.b = input.ConsumeIntegral<std::uint8_t>();
        step.select = input.ConsumeIntegral<std::uint8_t>();
        if (inserts(step) && !other_read) {
            require(flipset_facts(other, fixed, nullptr) == FLIPSET_OK, "facts read");
            other_held = flipset_check(other, nullptr) == FLIPSET_OK;
            other_read = true;
            files = new_files();
            lend_files(fixed, files);
        }
        // Up to 64 frames doubled, and clearing frames of up to 256 by 256
        // pixels: more is edits_assemble's, on the frames and screens of
        // real GIFs.
        if (too_slow(step, animation, other, 64, 1L << 16))
            continue;
        flipset_animation* before = nullptr;
        require(flipset_animation_copy(animation, &before, nullptr) == FLIPSET_OK,
                "records copied");
        // An insert brings the other's records in as they are.
        bool held = flipset_check(animation, nullptr) == FLIPSET_OK &&
                    (other_held || !inserts(step));
        if (apply(step, animation, files, other, fixed) == FLIPSET_OK) {
            require(!held || flipset_check(animation, nullptr) == FLIPSET_OK,
                    "an edit keeps records a GIF can hold");
        } else {
            require(same_records(animation, before) &&
                        flipset_extension_count(animation) == flipset_extension_count(before),
                    "a failed edit leaves the records");
        }
        flipset_animation_free(before);
    }
    flipset_animation_free(animation);
    flipset_animation_free(other);
    if (files != fixed)
        flipset_files_free(files);
    return 0;
}
