// A transparent screen-sized frame. The image is one colour throughout, so
// its compressed data is written straight away: each code stands for a run
// one pixel longer than the one before, as a decoder's table grows.
#include "edits/clear_frame.h"

#include <cstdint>

namespace {

constexpr int min_code_size = 2;                 // the least a GIF allows
constexpr int clear_code = 1 << min_code_size;   // 4
constexpr int end_code = clear_code + 1;         // 5
constexpr int first_free = clear_code + 2;       // 6
constexpr int max_codes = 4096;

struct BitWriter {
    std::vector<unsigned char> bytes;
    std::uint32_t pending = 0;
    int pending_bits = 0;

    void put(int code, int width) {
        pending |= static_cast<std::uint32_t>(code) << pending_bits;
        pending_bits += width;
        while (pending_bits >= 8) {
            bytes.push_back(static_cast<unsigned char>(pending & 0xFFu));
            pending >>= 8;
            pending_bits -= 8;
        }
    }
    void flush() {
        if (pending_bits > 0)
            bytes.push_back(static_cast<unsigned char>(pending & 0xFFu));
        pending = 0;
        pending_bits = 0;
    }
};

// The width a decoder reads the next code with, when the table's next free
// code is `next`.
int code_width(int next) {
    int width = min_code_size + 1;
    while ((1 << width) < next && width < 12)
        ++width;
    return width;
}

}  // namespace

std::vector<unsigned char> clear_frame_gif(int width, int height) {
    // Colour 0 is the transparent one of a two-colour table.
    std::vector<unsigned char> gif = {'G', 'I', 'F', '8', '9', 'a'};
    auto word = [&](int value) {
        gif.push_back(static_cast<unsigned char>(value & 0xFF));
        gif.push_back(static_cast<unsigned char>((value >> 8) & 0xFF));
    };
    word(width);
    word(height);
    const unsigned char screen_rest[] = {0x80, 0, 0, 0, 0, 0, 0, 0, 0,
                                         0x21, 0xF9, 0x04, 0x01, 0, 0, 0, 0,
                                         0x2C, 0, 0, 0, 0};
    gif.insert(gif.end(), screen_rest, screen_rest + sizeof screen_rest);
    word(width);
    word(height);
    gif.push_back(0);  // no local table, not interlaced
    gif.push_back(min_code_size);

    BitWriter bits;
    std::uint64_t left = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    int next = first_free;
    bits.put(clear_code, code_width(next));
    bool first = true;  // the first code after a clear adds nothing to the decoder's table
    while (left > 0) {
        // Codes first_free and on stand for runs of 2, 3, ... pixels.
        std::uint64_t longest = first ? 1 : static_cast<std::uint64_t>(next - first_free) + 1;
        std::uint64_t run = longest < left ? longest : left;
        int code = run == 1 ? 0 : first_free + static_cast<int>(run) - 2;
        bits.put(code, code_width(next));
        left -= run;
        first = false;
        if (left == 0)
            break;
        ++next;  // the run one pixel longer joins the table
        if (next == max_codes) {
            bits.put(clear_code, code_width(next));
            next = first_free;
            first = true;
        }
    }
    bits.put(end_code, code_width(next + 1));
    bits.flush();

    for (std::size_t at = 0; at < bits.bytes.size(); at += 255) {
        std::size_t count = bits.bytes.size() - at < 255 ? bits.bytes.size() - at : 255;
        gif.push_back(static_cast<unsigned char>(count));
        gif.insert(gif.end(), bits.bytes.begin() + static_cast<std::ptrdiff_t>(at),
                   bits.bytes.begin() + static_cast<std::ptrdiff_t>(at + count));
    }
    gif.push_back(0);
    gif.push_back(0x3B);
    return gif;
}
