// Fuzzes formatting records built from any bytes: names of any bytes and
// numbers of any value. What formats reads back as the same records; what
// does not is refused for the first record whose name no control file can
// hold.
#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "checks.h"

namespace {

// Record 0 is the header and takes these five fields, set in this order so each run draws their
// numbers from the input in the same sequence.
const flipset_field header_fields[] = {FLIPSET_SIZEX, FLIPSET_SIZEY, FLIPSET_BACKGROUND,
                                       FLIPSET_RATIO, FLIPSET_LOOPCOUNT};
// Each frame record, 1 to frames, takes these seven fields.
const flipset_field frame_fields[] = {FLIPSET_POSX,  FLIPSET_POSY,  FLIPSET_LOCALCOLOR,
                                      FLIPSET_DISPOSAL, FLIPSET_INPUT, FLIPSET_DELAY,
                                      FLIPSET_TRANSPAR};

// Half the numbers fall in -2..300, around small counts and 255/256; the rest can be anywhere in
// int, so format also meets values far outside that range.
int number(FuzzedDataProvider& input) {
    return input.ConsumeBool() ? input.ConsumeIntegralInRange(-2, 300)
                               : input.ConsumeIntegral<int>();
}

// A control text can carry a name of 1 to 256 bytes with no byte at or below space and no ';',
// which starts a comment. The cast keeps bytes from 0x80 up out of the blank test. A 257-byte
// name, "a b" and "x;y" all fail.
bool holdable(const std::string& name) {
    if (name.empty() || name.size() > 256)
        return false;
    for (char ch : name)
        if (static_cast<unsigned char>(ch) <= ' ' || ch == ';')
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::size_t frames = input.ConsumeIntegralInRange<std::size_t>(0, 12);
    flipset_animation* animation = nullptr;
    require(flipset_animation_new(frames, &animation, nullptr) == FLIPSET_OK, "records");
    // Stays -1 while every name is holdable; otherwise it holds the first record whose name is
    // not, which format must report.
    long first_bad = -1;
    for (std::size_t record = 0; record <= frames; ++record) {
        std::string name = input.ConsumeRandomLengthString(300);
        flipset_report report;
        int status = flipset_set_name(animation, record, name.data(), name.size(), &report);
        // The name is passed with its size, so an embedded zero byte is seen and must be refused.
        bool zero = name.find('\0') != std::string::npos;
        require((status == FLIPSET_OK) == !zero, "a name is set unless it holds a zero byte");
        if (zero)
            name.clear();  // the record keeps its empty name
        // An empty name is not holdable, whether a refused set left it or exhausted input drew it,
        // so format must refuse it too.
        if (first_bad < 0 && !holdable(name))
            first_bad = static_cast<long>(record);
        if (record == 0)
            for (flipset_field field : header_fields)
                require(flipset_set(animation, 0, field, number(input), nullptr) == FLIPSET_OK,
                        "a header field set");
        else
            for (flipset_field field : frame_fields)
                require(flipset_set(animation, record, field, number(input), nullptr) ==
                            FLIPSET_OK,
                        "a frame field set");
    }

    char* text = nullptr;
    std::size_t text_size = 0;
    flipset_report report;
    int status = flipset_format(animation, &text, &text_size, &report);
    require((status == FLIPSET_OK) == (first_bad < 0), "format refuses exactly unwritable names");
    require((text != nullptr) == (status == FLIPSET_OK), "a text exactly when format succeeds");
    // The report must name the lowest unholdable record, counting the header record 0.
    if (status != FLIPSET_OK) {
        require(report.code == FLIPSET_E_NAME && report.record == first_bad,
                "format names the first record it cannot write");
    } else {
        // Equal lengths prove that the text ends in a zero byte and holds none before text_size.
        require(std::strlen(text) == text_size, "a text of its length, terminated");
        flipset_animation* again = nullptr;
        require(flipset_parse(text, text_size, &again, &report) == FLIPSET_OK,
                "a formatted text reads");
        // A text says play once as 0, and the assembler writes 16 bits of
        // the loop count: those are what reading it gives.
        long loop_count = flipset_get(animation, 0, FLIPSET_LOOPCOUNT);
        // For example, 70000 reads back as 70000 & 0xFFFF = 4464, and FLIPSET_PLAY_ONCE reads back
        // as 0.
        loop_count = loop_count == FLIPSET_PLAY_ONCE ? 0 : loop_count & 0xFFFF;
        require(flipset_set(animation, 0, FLIPSET_LOOPCOUNT, loop_count, nullptr) == FLIPSET_OK,
                "a loop count set");
        require(same_records(animation, again), "records read back the same");
        flipset_animation_free(again);
    }
    flipset_free(text);
    flipset_animation_free(animation);
    return 0;
}
