// Fuzzes formatting records built from any bytes: names of any bytes and
// numbers of any value. What formats reads back as the same records; what
// does not, names the first record whose name no control file can hold.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "checks.h"

namespace {

// A name of up to 257 bytes, sometimes one that fills the record without a
// terminator.
template <std::size_t N>
void fill_name(FuzzedDataProvider& input, char (&name)[N]) {
    std::string bytes = input.ConsumeRandomLengthString(N);
    std::memset(name, 0, N);
    std::memcpy(name, bytes.data(), bytes.size() < N ? bytes.size() : N);
}

int number(FuzzedDataProvider& input) {
    return input.ConsumeBool() ? input.ConsumeIntegralInRange(-2, 300)
                               : input.ConsumeIntegral<int>();
}

bool holdable(const char* name, std::size_t room) {
    std::size_t length = strnlen(name, room);
    if (length == 0 || length == room)
        return false;
    for (std::size_t i = 0; i < length; ++i)
        if (static_cast<unsigned char>(name[i]) <= ' ' || name[i] == ';')
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    flipset_animation* animation = flipset_animation_new(input.ConsumeIntegralInRange<std::size_t>(0, 12));
    require(animation != nullptr, "records");
    flipset_header& header = animation->header;
    fill_name(input, header.filename);
    for (int* field : {&header.sizex, &header.sizey, &header.background, &header.ratio,
                       &header.loopcount})
        *field = number(input);
    for (std::size_t i = 0; i < animation->frame_count; ++i) {
        flipset_frame& frame = animation->frames[i];
        fill_name(input, frame.filename);
        for (int* field : {&frame.posx, &frame.posy, &frame.localcolor, &frame.disposal,
                           &frame.input, &frame.delay, &frame.transpar})
            *field = number(input);
    }

    char* text = nullptr;
    std::size_t text_size = 0;
    int result = flipset_format(animation, &text, &text_size);
    // The first record that cannot be written, the header being record 0.
    std::size_t bad = holdable(header.filename, sizeof header.filename) ? 0 : 1;
    for (std::size_t i = 0; bad == 0 && i < animation->frame_count; ++i)
        if (!holdable(animation->frames[i].filename, sizeof animation->frames[i].filename))
            bad = i + 2;
    require(result == static_cast<int>(bad), "format refuses the first name it cannot write");
    require((text != nullptr) == (result == 0), "a text exactly when format succeeds");
    if (result == 0) {
        require(std::strlen(text) == text_size, "a text of its length, terminated");
        flipset_animation* again = nullptr;
        flipset_report report;
        require(flipset_parse(text, text_size, &again, &report) == 0, "a formatted text reads");
        require(same_records(*animation, *again), "records read back the same");
        flipset_animation_free(again);
    }
    flipset_free(text);
    flipset_animation_free(animation);
    return 0;
}
