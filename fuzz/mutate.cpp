/*
 * Structure-aware libFuzzer mutators for the fuzz targets. A GIF is cut into blocks (header,
 * screen descriptor, global table, extensions, images, trailer and an unparsed tail), and one
 * block is dropped, copied, swapped, cut, edited field by field or joined by a new block before
 * the blocks are put back together. A control text is cut into lines, and each line into tokens
 * and blanks, and edited the same way. An input that yields no blocks or lines, and one call in
 * eight, gets libFuzzer's byte mutation instead. Inputs of several parts are split at a fixed
 * separator and one part is mutated with the mutator its place calls for; each entry point seeds
 * minstd_rand from libFuzzer's seed and copies at most max_size bytes back.
 */
#include "mutate.h"

#include <algorithm>
#include <cstring>
#include <random>

// libFuzzer's own byte-level mutation, for the parts of an input that have no
// shape worth knowing, and for the rest now and then.
extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size,
                                        std::size_t max_size);

namespace {

using Random = std::minstd_rand;

// Gives a uniform index in 0..count-1, so pick(r, 5) gives 0 to 4. A count of 0 gives 0, so
// callers must not index an empty container with it.
std::size_t pick(Random& random, std::size_t count) {
    return count == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
}

// True with chance 1/one_in: chance(r, 4) holds one call in four.
bool chance(Random& random, int one_in) {
    return pick(random, static_cast<std::size_t>(one_in)) == 0;
}

// Sizes where a reader's checks change their minds.
int interesting_word(Random& random) {
    static const int words[] = {0, 1, 2, 3, 4, 7, 8, 255, 256, 32767, 32768, 65534, 65535};
    return chance(random, 4) ? static_cast<int>(pick(random, 65536))
                             : words[pick(random, sizeof words / sizeof *words)];
}

std::uint8_t interesting_byte(Random& random) {
    static const std::uint8_t bytes[] = {0, 1, 2, 3, 4, 7, 8, 0x0B, 0x0C, 0x1C, 0x20, 0x21, 0x2C,
                                         0x3B, 0x40, 0x7F, 0x80, 0x87, 0xC0, 0xF9, 0xFE, 0xFF};
    // One draw in three is any byte. Here sizeof bytes is the element count only because each
    // element is one byte.
    return chance(random, 3) ? static_cast<std::uint8_t>(pick(random, 256))
                             : bytes[pick(random, sizeof bytes)];
}

// bytes.begin() + at, kept within the bytes.
Bytes::iterator place(Bytes& bytes, std::size_t at) {
    // Offsets past the end, as after a cut, clamp to end(). With 5 bytes, place(bytes, 9) is
    // bytes.end(), so erase and insert stay valid.
    return bytes.begin() + static_cast<std::ptrdiff_t>(std::min(at, bytes.size()));
}

// Writes the low byte first: 300 (0x012C) becomes 0x2C, 0x01, and bits above 16 are dropped.
// Nothing is written when fewer than two bytes remain at at.
void put_word(Bytes& bytes, std::size_t at, int value) {
    if (at + 1 < bytes.size()) {
        bytes[at] = static_cast<std::uint8_t>(value);
        bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
    }
}

std::size_t table_size(std::uint8_t flags) {
    // A set 0x80 flag means a table follows, and the low three bits n give 2^(n+1) entries of
    // three bytes. Flags 0x81 give 3 << 2 = 12 bytes, 0x87 give 768, and no flag gives 0.
    return (flags & 0x80) != 0 ? 3u << ((flags & 7) + 1) : 0;
}

// ---- GIF ----

enum class Kind { header, screen, table, extension, image, trailer, tail };

// A block's bytes include its introducer, fixed part and terminator, so joining the blocks in
// order rebuilds the parsed input exactly.
struct Block {
    Kind kind;
    Bytes bytes;
};

// Sub-blocks from `at` up to and including the terminator; the end of the
// terminator, or 0 when the input ends first.
std::size_t sub_blocks_end(const std::uint8_t* data, std::size_t size, std::size_t at) {
    // Each length byte skips itself and that many data bytes, and a zero length ends the chain:
    // from at pointing to 3, a, b, c, 0 it returns at + 5. A length that overruns the input ends
    // the loop with 0, which no real end can equal.
    while (at < size) {
        std::size_t length = data[at];
        at += 1 + length;
        if (length == 0)
            return at;
    }
    return 0;
}

// The input as blocks, as far as they are well formed; the rest is one tail.
std::vector<Block> parse_gif(const std::uint8_t* data, std::size_t size) {
    std::vector<Block> blocks;
    std::size_t at = 0;
    auto take = [&](Kind kind, std::size_t end) {
        blocks.push_back({kind, Bytes(data + at, data + end)});
        at = end;
    };
    if (size >= 6)
        take(Kind::header, 6);
    if (at != 0 && size >= 13) {
        take(Kind::screen, 13);
        // Byte 10 is the descriptor's flags. A table that does not fit is not taken and ends up in
        // the tail.
        std::size_t table = table_size(data[10]);
        if (table != 0 && at + table <= size)
            take(Kind::table, at + table);
    }
    // Blocks are read only once header and screen were both taken, so a shorter input is a header
    // and a tail, or a tail alone.
    while (at < size && blocks.size() >= 2) {
        std::uint8_t introducer = data[at];
        std::size_t end = 0;
        if (introducer == 0x21 && at + 2 <= size) {
            end = sub_blocks_end(data, size, at + 2);
            if (end == 0)
                break;
            take(Kind::extension, end);
        } else if (introducer == 0x2C && at + 10 <= size) {
            std::size_t data_start = at + 10 + table_size(data[at + 9]);
            if (data_start + 1 > size)
                break;
            end = sub_blocks_end(data, size, data_start + 1);
            if (end == 0)
                break;
            take(Kind::image, end);
        } else if (introducer == 0x3B) {
            // The trailer does not stop the parse, so bytes after it still become blocks.
            take(Kind::trailer, at + 1);
        } else {
            // An unknown introducer ends the parse, and all that is left goes into the tail
            // unchanged.
            break;
        }
    }
    if (at < size)
        take(Kind::tail, size);
    return blocks;
}

Bytes colour_table(Random& random, std::size_t size) {
    // The cast keeps random()'s low byte. The same function also supplies random filler for
    // sub-block data.
    Bytes table(size);
    for (auto& byte : table)
        byte = static_cast<std::uint8_t>(random());
    return table;
}

Bytes sub_blocks(Random& random, std::size_t total, std::size_t largest) {
    Bytes bytes;
    // Chunks run 1..largest bytes, with largest clamped to 1..255 because one length byte must
    // hold it, and the zero terminator follows. Total 10 with largest 4 might give lengths 4, 3, 3
    // and 0; total 0 gives the terminator alone.
    largest = std::max<std::size_t>(1, std::min<std::size_t>(largest, 255));
    while (total > 0) {
        std::size_t length = std::min(total, 1 + pick(random, largest));
        bytes.push_back(static_cast<std::uint8_t>(length));
        for (std::size_t i = 0; i < length; ++i)
            bytes.push_back(static_cast<std::uint8_t>(random()));
        total -= length;
    }
    bytes.push_back(0);
    return bytes;
}

// A new block of one of the kinds an animation holds.
Block new_block(Random& random) {
    // Cases 4 and 5 both make an image, so images come twice as often as any other kind; case 7
    // makes one stray byte.
    switch (pick(random, 8)) {
        case 0:  // graphic control: disposal, transparency, delay, index
            return {Kind::extension,
                    {0x21, 0xF9, 4, interesting_byte(random), static_cast<std::uint8_t>(random()),
                     static_cast<std::uint8_t>(random()), interesting_byte(random), 0}};
        case 1: {  // looping
            int count = interesting_word(random);
            return {Kind::extension,
                    {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1,
                     static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8), 0}};
        }
        case 2: {  // comment or another application's
            Bytes bytes = {0x21, chance(random, 2) ? std::uint8_t{0xFE} : std::uint8_t{0xFF}};
            Bytes data = sub_blocks(random, pick(random, 600), 255);
            bytes.insert(bytes.end(), data.begin(), data.end());
            return {Kind::extension, bytes};
        }
        case 3: {  // plain text, or a label no one knows
            Bytes bytes = {0x21, chance(random, 2) ? std::uint8_t{0x01} : interesting_byte(random),
                           12};
            for (int i = 0; i < 12; ++i)
                bytes.push_back(static_cast<std::uint8_t>(random()));
            Bytes data = sub_blocks(random, pick(random, 40), 16);
            bytes.insert(bytes.end(), data.begin(), data.end());
            return {Kind::extension, bytes};
        }
        case 4:
        case 5: {  // an image, with a local table now and then
            // Position 0..3 and size 1..4 keep the image small. One image in three gets a local
            // table of random size, and one in four has the 0x40 interlace bit set.
            Bytes bytes(10, 0);
            bytes[0] = 0x2C;
            put_word(bytes, 1, static_cast<int>(pick(random, 4)));
            put_word(bytes, 3, static_cast<int>(pick(random, 4)));
            put_word(bytes, 5, 1 + static_cast<int>(pick(random, 4)));
            put_word(bytes, 7, 1 + static_cast<int>(pick(random, 4)));
            bytes[9] = static_cast<std::uint8_t>(chance(random, 3) ? 0x80 | pick(random, 8)
                                                                   : 0) |
                       static_cast<std::uint8_t>(chance(random, 4) ? 0x40 : 0);
            Bytes table = colour_table(random, table_size(bytes[9]));
            bytes.insert(bytes.end(), table.begin(), table.end());
            bytes.push_back(static_cast<std::uint8_t>(2 + pick(random, 3)));
            // Makes 1 to 300 data bytes; half the time they go in sub-blocks of at most 8 bytes,
            // which gives longer chains.
            Bytes data = sub_blocks(random, 1 + pick(random, 300), chance(random, 2) ? 255 : 8);
            bytes.insert(bytes.end(), data.begin(), data.end());
            return {Kind::image, bytes};
        }
        case 6:
            return {Kind::trailer, {0x3B}};
        default:
            return {Kind::tail, {interesting_byte(random)}};
    }
}

// The sub-blocks of a block start after its fixed part.
std::size_t first_sub_block(const Block& block) {
    // An extension's sub-blocks follow its introducer and label. An image's follow the descriptor,
    // local table and code size byte, so flags 0x80 give 10 + 6 + 1 = 17. Any other kind has none
    // and returns its size.
    if (block.kind == Kind::extension)
        return 2;
    if (block.kind == Kind::image && block.bytes.size() >= 10)
        return 10 + table_size(block.bytes[9]) + 1;
    return block.bytes.size();
}

// The offsets of the length bytes of a block's sub-blocks, terminator included.
std::vector<std::size_t> length_bytes(const Block& block) {
    // The walk stops after the terminator, or when a length runs past the end, so a cut chain
    // gives offsets with no terminator. For the graphic control block that new_block makes, the
    // offsets are 2 and 7.
    std::vector<std::size_t> offsets;
    for (std::size_t at = first_sub_block(block); at < block.bytes.size();
         at += 1 + block.bytes[at]) {
        offsets.push_back(at);
        if (block.bytes[at] == 0)
            break;
    }
    return offsets;
}

void mutate_sub_blocks(Random& random, Block& block) {
    std::vector<std::size_t> offsets = length_bytes(block);
    if (offsets.empty())
        return;
    std::size_t at = offsets[pick(random, offsets.size())];
    Bytes& bytes = block.bytes;
    switch (pick(random, 5)) {
        case 0:  // a length that disagrees with what follows
            bytes[at] = interesting_byte(random);
            break;
        case 1:  // off by one
            // The sum wraps within a byte, so 0 - 1 gives 255 and 255 + 1 gives 0.
            bytes[at] = static_cast<std::uint8_t>(bytes[at] + (chance(random, 2) ? 1 : -1));
            break;
        case 2: {  // a sub-block of another length, consistently
            std::size_t old_length = bytes[at];
            std::size_t new_length = pick(random, 256);
            if (old_length == 0)  // the terminator stays one
                new_length = 0;
            Bytes fill = colour_table(random, new_length);
            // Erase and insert go through place, so a length byte that claimed more than was left
            // still works. The offset at stays below the size throughout.
            bytes.erase(place(bytes, at + 1), place(bytes, at + 1 + old_length));
            bytes.insert(place(bytes, at + 1), fill.begin(), fill.end());
            bytes[at] = static_cast<std::uint8_t>(new_length);
            break;
        }
        case 3:  // an extra sub-block before this one
        {
            Bytes extra = sub_blocks(random, 1 + pick(random, 255), 255);
            // The extra chain drops its terminator and goes in before the chosen length byte, so
            // the chain stays as well formed as it was.
            extra.pop_back();
            bytes.insert(place(bytes, at), extra.begin(), extra.end());
            break;
        }
        default:  // cut the chain here: what follows loses its terminator
            bytes.resize(at);
            break;
    }
}

void mutate_screen(Random& random, std::vector<Block>& blocks, std::size_t index) {
    // Offsets within the descriptor, which follows the six bytes of "GIF89a".
    Bytes& bytes = blocks[index].bytes;
    // A screen block always has the seven bytes parse_gif took, so offsets 4 to 6 exist. Offsets 0
    // to 3 hold the width and height words and 4 holds the flags; cases 2 and 3 both edit the
    // flags.
    switch (pick(random, 4)) {
        case 0:
            put_word(bytes, 2 * pick(random, 2), interesting_word(random));
            break;
        case 1:  // background index or aspect ratio
            bytes[5 + pick(random, 2)] = interesting_byte(random);
            break;
        default: {  // the global table's flag or size, and the table with it
            bytes[4] = chance(random, 2) ? static_cast<std::uint8_t>(bytes[4] ^ 0x80)
                                          : static_cast<std::uint8_t>((bytes[4] & ~7) |
                                                                      pick(random, 8));
            if (chance(random, 4))
                break;  // a table that no longer matches the flags
            // Otherwise any table after the descriptor is replaced by random bytes of the size the
            // new flags give, for example 24 bytes for flags 0x82.
            bool has_table = index + 1 < blocks.size() && blocks[index + 1].kind == Kind::table;
            if (has_table)
                blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(index + 1));
            std::size_t size = table_size(bytes[4]);
            if (size != 0) {
                blocks.insert(blocks.begin() + static_cast<std::ptrdiff_t>(index + 1),
                              {Kind::table, colour_table(random, size)});
            }
            break;
        }
    }
}

void mutate_image(Random& random, Block& block) {
    Bytes& bytes = block.bytes;
    if (bytes.size() < 10)
        return;
    switch (pick(random, 5)) {
        case 0:
        case 1:  // position or size
            // Offsets 1, 3, 5 and 7 hold the left, top, width and height words.
            put_word(bytes, 1 + 2 * pick(random, 4), interesting_word(random));
            break;
        case 2: {  // the local table's flag or size, and the table with it
            std::size_t old_size = table_size(bytes[9]);
            bytes[9] = chance(random, 2) ? static_cast<std::uint8_t>(bytes[9] ^ 0x80)
                                         : static_cast<std::uint8_t>((bytes[9] & ~7) |
                                                                     pick(random, 8));
            if (chance(random, 4))
                break;
            Bytes table = colour_table(random, table_size(bytes[9]));
            // The old table's size comes from the old flags, and at most the bytes present are
            // erased. A truncated table is thus removed whole before the new one, sized by the new
            // flags, goes in at offset 10.
            bytes.erase(bytes.begin() + 10, bytes.begin() + 10 + static_cast<std::ptrdiff_t>(
                                                                     std::min(old_size, bytes.size() - 10)));
            bytes.insert(bytes.begin() + 10, table.begin(), table.end());
            break;
        }
        case 3:  // interlace, sort and reserved bits
            // One of 0x40, 0x20 or 0x10 flips, and one time in three the two bits of 0x18 flip as
            // well.
            bytes[9] ^= static_cast<std::uint8_t>(0x40 >> pick(random, 3)) | (chance(random, 3) ? 0x18 : 0);
            break;
        default: {  // the LZW minimum code size
            // The code size byte sits right after the local table. Half the time it gets a value
            // up to 12, otherwise an interesting byte.
            std::size_t at = 10 + table_size(bytes[9]);
            if (at < bytes.size())
                bytes[at] = chance(random, 2) ? static_cast<std::uint8_t>(pick(random, 13))
                                              : interesting_byte(random);
            break;
        }
    }
}

void mutate_extension(Random& random, Block& block) {
    Bytes& bytes = block.bytes;
    if (bytes.size() < 2)
        return;
    // One time in three the label itself changes, half the time to 0xF9, the label new_block gives
    // graphic control.
    if (chance(random, 3)) {
        bytes[1] = chance(random, 2) ? interesting_byte(random)
                                     : std::uint8_t{0xF9};
        return;
    }
    // A graphic control block whose first sub-block has length 4, laid out as new_block makes it:
    // byte 3 holds the flags, bytes 4 and 5 the delay word, and byte 6 the index.
    if (bytes[1] == 0xF9 && bytes.size() >= 7 && bytes[2] == 4) {
        switch (pick(random, 3)) {
            case 0:  // disposal, user input, transparency
                bytes[3] = interesting_byte(random);
                break;
            case 1:
                put_word(bytes, 4, interesting_word(random));
                break;
            default:
                bytes[6] = interesting_byte(random);
                break;
        }
        return;
    }
    // Matches the looping block that new_block makes: 19 bytes, with the word at 16 and 17. Byte
    // 15 is the first byte of that sub-block's data.
    if (bytes[1] == 0xFF && bytes.size() >= 19 && bytes[2] == 0x0B) {  // the loop count
        put_word(bytes, 16, interesting_word(random));
        if (chance(random, 3))
            bytes[15] = interesting_byte(random);
        return;
    }
    mutate_sub_blocks(random, block);
}

// Runs libFuzzer's byte mutation on one block.
void mutate_bytes(Bytes& bytes, std::size_t room) {
    // The buffer grows by room, at least 1, so LLVMFuzzerMutate has space to insert, and an empty
    // block gets one zero byte to mutate. A 5-byte block with room 16 is mutated with a maximum of
    // 21, then cut to the size returned.
    std::size_t size = bytes.size();
    bytes.resize(size + std::max<std::size_t>(room, 1));
    if (size == 0)
        bytes[size++] = 0;
    bytes.resize(LLVMFuzzerMutate(bytes.data(), size, bytes.size()));
}

Bytes join_blocks(const std::vector<Block>& blocks) {
    Bytes out;
    for (const Block& block : blocks)
        out.insert(out.end(), block.bytes.begin(), block.bytes.end());
    return out;
}

Bytes mutated_gif(const std::uint8_t* data, std::size_t size, std::size_t max_size,
                  Random& random) {
    std::vector<Block> blocks = parse_gif(data, size);
    // Input that yields no blocks, and one call in eight, gets byte mutation instead, with room up
    // to max_size.
    if (blocks.empty() || chance(random, 8)) {
        Bytes bytes(data, data + size);
        mutate_bytes(bytes, max_size > size ? max_size - size : 0);
        return bytes;
    }
    std::size_t index = pick(random, blocks.size());
    Block& block = blocks[index];
    switch (pick(random, 12)) {
        case 0:
            blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(index));
            break;
        case 1:
            // The block is copied before the insert, because the insert may move the vector and
            // leave block dangling.
            blocks.insert(blocks.begin() + static_cast<std::ptrdiff_t>(pick(random, blocks.size() + 1)),
                          Block(block));
            break;
        case 2:
            std::swap(block, blocks[pick(random, blocks.size())]);
            break;
        case 3:
        case 4:
            // The new block goes in at position 1 or later, so the first block stays first.
            blocks.insert(blocks.begin() + static_cast<std::ptrdiff_t>(
                                               std::max<std::size_t>(1, pick(random, blocks.size() + 1))),
                          new_block(random));
            break;
        case 5: {  // cut anywhere in one block, and drop what follows
            // The block is cut to any length from 0 to whole, and every block after it is dropped.
            block.bytes.resize(pick(random, block.bytes.size() + 1));
            blocks.resize(index + 1);
            break;
        }
        case 6: {  // the version
            if (block.kind == Kind::header && block.bytes.size() == 6) {
                // Byte 4 of the six-byte header becomes '7' or '9', and one time in four another
                // header byte changes too. A block of any other kind gets byte mutation.
                block.bytes[4] = chance(random, 2) ? '7' : '9';
                if (chance(random, 4))
                    block.bytes[pick(random, 6)] = interesting_byte(random);
            } else {
                mutate_bytes(block.bytes, 16);
            }
            break;
        }
        default: {
            switch (block.kind) {
                case Kind::screen:
                    mutate_screen(random, blocks, index);
                    break;
                case Kind::table:
                    // The table is cut to any length up to its own, or doubled with zero bytes, so
                    // it may no longer match its flags.
                    block.bytes.resize(chance(random, 2) ? pick(random, block.bytes.size() + 1)
                                                         : block.bytes.size() * 2);
                    break;
                case Kind::extension:
                    mutate_extension(random, block);
                    break;
                case Kind::image:
                    if (chance(random, 2))
                        mutate_image(random, block);
                    else
                        mutate_sub_blocks(random, block);
                    break;
                default:
                    // Header, trailer and tail blocks get byte mutation with room 64.
                    mutate_bytes(block.bytes, 64);
                    break;
            }
            break;
        }
    }
    return join_blocks(blocks);
}

// ---- Control text ----

std::vector<std::string> split_lines(const std::uint8_t* data, std::size_t size) {
    // Each line keeps its line feed, and a last line without one is kept too. "a\nb" gives "a\n"
    // and "b", and joining the lines restores the text.
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '\n') {
            lines.emplace_back(reinterpret_cast<const char*>(data) + start, i + 1 - start);
            start = i + 1;
        }
    }
    if (start < size)
        lines.emplace_back(reinterpret_cast<const char*>(data) + start, size - start);
    return lines;
}

std::string random_number(Random& random) {
    static const char* const numbers[] = {
        "0",           "1",          "-1",          "2",          "3",         "4",
        "7",           "8",          "10",          "255",        "256",       "-2",
        "65535",       "65536",      "32767",       "32768",      "-32768",    "2147483647",
        "2147483648",  "-2147483648", "-2147483649", "4294967295", "4294967296", "99999999999999999999",
        "+1",          "--1",        "-",           "1a",         "0x10",      "007"};
    if (chance(random, 4))
        return std::to_string(static_cast<int>(random()) - 1073741823);
    return numbers[pick(random, sizeof numbers / sizeof *numbers)];
}

std::string random_name(Random& random) {
    static const char* const names[] = {"h.gif", "f.gif", "l.gif", "x.gif", "_000_.gif",
                                        "_001_.gif", "missing.gif", "."};
    // One draw in eight is a name of 255 to 258 bytes, either side of a 256-byte limit.
    if (chance(random, 8))
        return std::string(255 + pick(random, 4), 'n');
    return names[pick(random, sizeof names / sizeof *names)];
}

std::string random_blank(Random& random) {
    static const char* const blanks[] = {" ", " ", "\t", "   ", "\r", "\v", "\f", "\x1a", " ;", "\n"};
    return blanks[pick(random, sizeof blanks / sizeof *blanks)];
}

std::string new_record(Random& random) {
    // One record in four is a header record with five numbers and the rest are frame records with
    // seven, as the reader reads them. One in six ends in CR LF.
    bool header = chance(random, 4);
    std::string line = random_name(random);
    for (int i = 0; i < (header ? 5 : 7); ++i)
        line += " " + random_number(random);
    if (chance(random, 4))
        line += " ; a comment";
    return line + (chance(random, 6) ? "\r\n" : "\n");
}

// A line's tokens and the blanks between them: tokens at even places.
std::vector<std::string> split_tokens(const std::string& line) {
    // Bytes at or below space count as blanks and ';' counts as part of a token. The first part is
    // always a token, maybe empty: " a b\n" gives "", " ", "a", " ", "b", "\n".
    std::vector<std::string> parts(1);
    for (char ch : line) {
        bool blank = static_cast<unsigned char>(ch) <= ' ';
        if (blank != (parts.size() % 2 == 0))
            parts.emplace_back();
        parts.back() += ch;
    }
    return parts;
}

std::string join(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& part : parts)
        out += part;
    return out;
}

void mutate_line(Random& random, std::string& line) {
    std::vector<std::string> parts = split_tokens(line);
    // Picks an even index among the ceil(n/2) tokens: six parts give 0, 2 or 4, and a single empty
    // part gives 0, so the index is always in range.
    std::size_t index = pick(random, (parts.size() + 1) / 2) * 2;
    switch (pick(random, 6)) {
        case 0:
        case 1:
            parts[index] = random_number(random);
            break;
        case 2:
            parts[index] = random_name(random);
            break;
        case 3:  // a token more or less
            // A number and a blank go in together, so tokens stay at even places.
            if (chance(random, 2))
                parts.insert(parts.begin() + static_cast<std::ptrdiff_t>(index),
                             {random_number(random), " "});
            else
                parts[index].clear();
            break;
        case 4:  // the blanks between
            if (index + 1 < parts.size())
                parts[index + 1] = random_blank(random);
            else
                parts.push_back(random_blank(random));
            break;
        default: {  // a comment from here on
            std::size_t at = pick(random, parts[index].size() + 1);
            parts[index].insert(at, ";");
            break;
        }
    }
    line = join(parts);
}

Bytes mutated_control(const std::uint8_t* data, std::size_t size, std::size_t max_size,
                      Random& random) {
    std::vector<std::string> lines = split_lines(data, size);
    if (lines.empty() || chance(random, 8)) {
        Bytes bytes(data, data + size);
        mutate_bytes(bytes, max_size > size ? max_size - size : 0);
        return bytes;
    }
    std::size_t index = pick(random, lines.size());
    switch (pick(random, 8)) {
        case 0:
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(index));
            break;
        case 1:
            // The line is copied first, because the insert may move the strings that the reference
            // points into.
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(pick(random, lines.size() + 1)),
                         std::string(lines[index]));
            break;
        case 2:
            std::swap(lines[index], lines[pick(random, lines.size())]);
            break;
        case 3:
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(pick(random, lines.size() + 1)),
                         new_record(random));
            break;
        case 4: {  // the line's end: CR LF, CR, none, or a ^Z that ends the text
            std::string& line = lines[index];
            // Only the line feed is taken off: "a\r\n" becomes "a\r" with the "" end and stays as
            // it was with "\n".
            if (!line.empty() && line.back() == '\n')
                line.pop_back();
            static const char* const ends[] = {"\n", "\r\n", "\r", "", "\x1a", "\n\x1a"};
            line += ends[pick(random, sizeof ends / sizeof *ends)];
            break;
        }
        case 5: {  // cut within the line, and drop what follows
            lines[index].resize(pick(random, lines[index].size() + 1));
            lines.resize(index + 1);
            break;
        }
        default:
            mutate_line(random, lines[index]);
            break;
    }
    std::string text;
    for (const std::string& line : lines)
        text += line;
    return Bytes(text.begin(), text.end());
}

std::size_t store(const Bytes& bytes, std::uint8_t* data, std::size_t max_size) {
    // libFuzzer's buffer holds max_size bytes, so longer results are cut. The size returned is the
    // input's new size.
    std::size_t size = std::min(bytes.size(), max_size);
    if (size > 0)
        std::memcpy(data, bytes.data(), size);
    return size;
}

}  // namespace

std::size_t mutate_gif(std::uint8_t* data, std::size_t size, std::size_t max_size,
                       unsigned seed) {
    // Each call seeds its own generator, so the same seed and input give the same mutation.
    Random random(seed);
    return store(mutated_gif(data, size, max_size, random), data, max_size);
}

std::size_t mutate_control(std::uint8_t* data, std::size_t size, std::size_t max_size,
                           unsigned seed) {
    Random random(seed);
    return store(mutated_control(data, size, max_size, random), data, max_size);
}

// ---- Sets of files ----

const char* const part_names[] = {"h.gif", "f.gif", "l.gif", "x.gif"};
// With four names, an input holds at most five parts.
const std::size_t part_name_count = sizeof part_names / sizeof *part_names;
// Eight bytes that neither a control text nor a small GIF is likely to hold.
const char part_separator[] = "\xff\xfe|part|";

std::vector<Bytes> split_parts(const std::uint8_t* data, std::size_t size) {
    const std::size_t separator_size = sizeof part_separator - 1;
    // Splitting stops after four separators, so the last part keeps any later ones in its bytes.
    // Input with no separator is one part, all of it.
    std::vector<Bytes> parts(1);
    const auto* separator = reinterpret_cast<const std::uint8_t*>(part_separator);
    const std::uint8_t* at = data;
    const std::uint8_t* end = data + size;
    // Each part up to the next separator, copied at once: a byte at a time
    // was much of a short run's time.
    while (parts.size() < 1 + part_name_count) {
        // memmem, not std::search: the fuzzer's comparison hooks make a
        // search byte by byte in the instrumented code a tenth of a run.
        const void* hit = memmem(at, static_cast<std::size_t>(end - at), separator, separator_size);
        if (hit == nullptr)
            break;
        const auto* found = static_cast<const std::uint8_t*>(hit);
        parts.back().assign(at, found);
        parts.emplace_back();
        at = found + separator_size;
    }
    parts.back().assign(at, end);
    return parts;
}

// The inverse of split_parts: splitting the result gives the parts back when there are at most
// five and none holds the separator.
Bytes join_parts(const std::vector<Bytes>& parts) {
    Bytes out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out.insert(out.end(), part_separator, part_separator + sizeof part_separator - 1);
        out.insert(out.end(), parts[i].begin(), parts[i].end());
    }
    return out;
}

std::size_t mutate_parts(std::uint8_t* data, std::size_t size, std::size_t max_size,
                         unsigned seed) {
    Random random(seed);
    std::vector<Bytes> parts = split_parts(data, size);
    // One call in sixteen, while there are fewer than five parts, adds a part made of one new
    // block, not a whole GIF.
    if (parts.size() < 1 + part_name_count && chance(random, 16))
        parts.emplace_back(new_block(random).bytes);
    std::size_t index = pick(random, parts.size());
    Bytes& part = parts[index];
    // Each part may grow by all the room the input has left, so the joined result can pass
    // max_size, and store then cuts it.
    std::size_t room = max_size > size ? max_size - size : 0;
    Bytes mutated = index == 0 ? mutated_control(part.data(), part.size(), part.size() + room, random)
                               : mutated_gif(part.data(), part.size(), part.size() + room, random);
    // Part 0 is mutated as a control text and every later part as a GIF. The copy drawn here may
    // be of the part itself, which leaves it as it was.
    if (index > 0 && chance(random, 16) && parts.size() > 2)
        mutated = parts[1 + pick(random, parts.size() - 1)];  // one file twice
    part = mutated;
    return store(join_parts(parts), data, max_size);
}

std::size_t mutate_script_and_gif(std::uint8_t* data, std::size_t size, std::size_t max_size,
                                  unsigned seed) {
    Random random(seed);
    std::vector<Bytes> parts = split_parts(data, size);
    // Keeps exactly two parts: an empty GIF part is added when there is no separator, and parts
    // after the second are dropped.
    parts.resize(2);
    std::size_t room = max_size > size ? max_size - size : 0;
    // One call in three mutates the script bytes, growing them by at most 64. Otherwise the GIF
    // part gets a block edit.
    if (chance(random, 3))
        mutate_bytes(parts[0], std::min<std::size_t>(room, 64));
    else
        parts[1] = mutated_gif(parts[1].data(), parts[1].size(), parts[1].size() + room, random);
    return store(join_parts(parts), data, max_size);
}
