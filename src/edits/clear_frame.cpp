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

// Writes codes least significant bit first straight into the GIF's data
// sub-blocks: a block's count byte is kept free until its 255 bytes are in.
struct BitWriter {
    std::vector<unsigned char>& gif;
    std::size_t count_at;  // where the open sub-block's count goes
    std::uint32_t pending = 0;
    int pending_bits = 0;

    explicit BitWriter(std::vector<unsigned char>& out) : gif(out), count_at(out.size()) {
        gif.push_back(0);
    }
    void put_byte(unsigned char byte) {
        if (gif.size() - count_at == 256) {
            gif[count_at] = 255;
            count_at = gif.size();
            gif.push_back(0);
        }
        gif.push_back(byte);
    }
    void put(int code, int width) {
        pending |= static_cast<std::uint32_t>(code) << pending_bits;
        pending_bits += width;
        while (pending_bits >= 8) {
            put_byte(static_cast<unsigned char>(pending & 0xFFu));
            pending >>= 8;
            pending_bits -= 8;
        }
    }
    // Closes the last sub-block, never empty: a clear code is always in it.
    void finish() {
        if (pending_bits > 0)
            put_byte(static_cast<unsigned char>(pending & 0xFFu));
        gif[count_at] = static_cast<unsigned char>(gif.size() - count_at - 1);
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

    std::uint64_t left = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    // A table's worth of codes (from a clear to the next) covers this many
    // pixels, in at most 12 bits a code: enough room is had at once, as a
    // screen of 65535 by 65535 takes some 3 MB.
    constexpr std::uint64_t codes_per_table = max_codes - first_free;
    constexpr std::uint64_t pixels_per_table = codes_per_table * (codes_per_table + 1) / 2;
    std::uint64_t tables = left / pixels_per_table + 1;
    std::uint64_t data_bytes = tables * (codes_per_table + 1) * 12 / 8 + 8;
    gif.reserve(gif.size() + data_bytes + data_bytes / 255 + 4);

    BitWriter bits(gif);
    int next = first_free;
    int width_now = code_width(next);
    bits.put(clear_code, width_now);
    bool first = true;  // the first code after a clear adds nothing to the decoder's table
    while (left > 0) {
        // Codes first_free and on stand for runs of 2, 3, ... pixels.
        std::uint64_t longest = first ? 1 : static_cast<std::uint64_t>(next - first_free) + 1;
        std::uint64_t run = longest < left ? longest : left;
        int code = run == 1 ? 0 : first_free + static_cast<int>(run) - 2;
        bits.put(code, width_now);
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
        width_now = code_width(next);
    }
    bits.put(end_code, code_width(next + 1));
    bits.finish();

    gif.push_back(0);
    gif.push_back(0x3B);
    return gif;
}
