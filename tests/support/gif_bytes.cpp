/*
 * Builds GIF files byte by byte for tests. Each helper returns a Bytes vector for one structure:
 * the header with screen descriptor, a colour table, an extension, an image descriptor or image
 * data. concat joins the pieces in the order given, so a test spells out a file block by block.
 * image_data writes a code stream without compression and inserts clear codes so the code width
 * never grows. single_image_gif and varied_animation put the pieces together into whole files that
 * end with the trailer byte.
 */
#include "support/gif_bytes.h"

#include <algorithm>

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

Bytes text_bytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Only the low 16 bits are kept, low byte first, e.g. 300 gives {0x2C, 0x01}.
Bytes word(int value) {
    auto bits = static_cast<unsigned>(value);
    return {static_cast<unsigned char>(bits & 0xFFu),
            static_cast<unsigned char>((bits >> 8) & 0xFFu)};
}

Bytes prefix(const Bytes& bytes, std::size_t length) {
    // A length past the end is clamped, so the result is then a copy of the whole vector.
    return Bytes(bytes.begin(), bytes.begin() + static_cast<long>(std::min(length, bytes.size())));
}

Bytes screen(int width, int height, int packed, int background, int ratio, const char* version) {
    return concat({text_bytes(std::string("GIF") + version),
                   word(width),
                   word(height),
                   {static_cast<unsigned char>(packed), static_cast<unsigned char>(background),
                    static_cast<unsigned char>(ratio)}});
}

// Three bytes per entry, each wrapped modulo 256 by the cast, e.g. seed 3 and i 1 give 10, 20,
// 251.
Bytes color_table_of(int entries, int seed) {
    Bytes table;
    for (int i = 0; i < entries; ++i) {
        table.push_back(static_cast<unsigned char>(seed + i * 7));
        table.push_back(static_cast<unsigned char>(seed * 3 + i * 11));
        table.push_back(static_cast<unsigned char>(255 - seed - i));
    }
    return table;
}

Bytes graphic_control(int packed, int delay, int index) {
    return concat({{0x21, 0xF9, 0x04, static_cast<unsigned char>(packed)},
                   word(delay),
                   {static_cast<unsigned char>(index), 0x00}});
}

Bytes extension(int label, const Bytes& data) {
    Bytes block = {0x21, static_cast<unsigned char>(label)};
    // With empty data only the introducer, the label and the terminator 0x00 are written, with no
    // zero-length sub-block before them.
    if (!data.empty()) {
        block.push_back(static_cast<unsigned char>(data.size()));
        block.insert(block.end(), data.begin(), data.end());
    }
    block.push_back(0x00);
    return block;
}

Bytes image_descriptor(int left, int top, int width, int height, int packed) {
    return concat({{0x2C},
                   word(left),
                   word(top),
                   word(width),
                   word(height),
                   {static_cast<unsigned char>(packed)}});
}

Bytes image_data(const std::vector<int>& pixels, int min_code_size, int block) {
    // For min_code_size 2: clear is 4, end is 5, codes are 3 bits wide, and run is 2, so a clear
    // code precedes every 2 pixels.
    const int clear = 1 << min_code_size;
    const int end = clear + 1;
    const int width = min_code_size + 1;
    // Codes packed least significant bit first.
    Bytes stream;
    std::uint32_t bits = 0;
    int count = 0;
    // Each code is ORed in above the `count` pending bits, and whole bytes are moved out at once,
    // so fewer than 8 bits stay pending between calls.
    auto put = [&](int code) {
        bits |= static_cast<std::uint32_t>(code) << count;
        count += width;
        while (count >= 8) {
            stream.push_back(static_cast<unsigned char>(bits & 0xFFu));
            bits >>= 8;
            count -= 8;
        }
    };
    // After a clear code the decoder adds one table entry per code; a clear
    // before the table reaches the next code width keeps the width fixed.
    const int run = clear - 2;
    // Starting at `run` makes the first pixel emit a clear code, so the stream always opens with
    // one.
    int since_clear = run;
    for (int pixel : pixels) {
        if (since_clear == run) {
            put(clear);
            since_clear = 0;
        }
        put(pixel);
        ++since_clear;
    }
    put(end);
    // The last partial byte is padded with zero bits above the end code.
    if (count > 0)
        stream.push_back(static_cast<unsigned char>(bits & 0xFFu));

    Bytes data = {static_cast<unsigned char>(min_code_size)};
    // Splits the stream into sub-blocks of at most `block` bytes, each led by its length, e.g. 40
    // bytes with block 17 give 17, 17 and 6.
    for (std::size_t at = 0; at < stream.size(); at += static_cast<std::size_t>(block)) {
        std::size_t size = std::min(stream.size() - at, static_cast<std::size_t>(block));
        data.push_back(static_cast<unsigned char>(size));
        data.insert(data.end(), stream.begin() + static_cast<long>(at),
                    stream.begin() + static_cast<long>(at + size));
    }
    data.push_back(0x00);
    return data;
}

Bytes single_image_gif(int width, int height, int entries, const std::vector<int>& pixels,
                       int seed) {
    // size_code is the smallest n with 2<<n at least `entries`, e.g. 3 entries give n 1 and a
    // table of 4 colours. The packed byte then sets the global table flag, the colour resolution
    // and the size: 0x80|0x10|1 is 0x91.
    int size_code = 0;
    while ((2 << size_code) < entries)
        ++size_code;
    int packed = entries > 0 ? 0x80 | (size_code << 4) | size_code : 0;
    return concat({screen(width, height, packed),
                   entries > 0 ? color_table_of(2 << size_code, seed) : Bytes{},
                   image_descriptor(0, 0, width, height, 0),
                   image_data(pixels),
                   {gif_trailer}});
}

// A multi-frame animation with what a decoder meets in the wild: a looping
// extension, a comment, graphic control extensions, local tables, interlace.
Bytes varied_animation() {
    // 20×10 colour indexes from 0 to 3, which fit the default minimum code size of 2. Screen byte
    // 0xB1 declares a global table of 4 colours, matching color_table_of(4, 3). Descriptor 0xC1
    // adds a local table of 4 plus interlace, and 0x40 is interlace alone. The second frame uses
    // 17-byte sub-blocks, so its data spans several blocks.
    std::vector<int> pixels(20 * 10);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<int>((i * 7 + i / 20) % 4);
    return concat({screen(20, 10, 0xB1, 1, 0),
                   color_table_of(4, 3),
                   {0x21, 0xFF, 0x0B},
                   text_bytes("NETSCAPE2.0"),
                   {0x03, 0x01, 0x00, 0x00, 0x00},
                   extension(0xFE, text_bytes("made for the sweep")),
                   graphic_control(0x04, 10, 0),
                   image_descriptor(0, 0, 20, 10, 0),
                   image_data(pixels),
                   graphic_control(0x09, 20, 2),
                   image_descriptor(2, 3, 20, 10, 0xC1),
                   color_table_of(4, 90),
                   image_data(pixels, 2, 17),
                   graphic_control(0x0D, 30, 1),
                   image_descriptor(0, 0, 20, 10, 0x40),
                   image_data(pixels),
                   {gif_trailer}});
}
