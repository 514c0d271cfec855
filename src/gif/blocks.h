// Reading and writing GIF files block by block; nothing here decodes pictures.
#pragma once

#include <cstddef>
#include <vector>

#include "run/run_state.h"

// Bytes that introduce GIF blocks and labels.
constexpr int extension_introducer = 0x21;
constexpr int image_separator = 0x2C;
constexpr int trailer = 0x3B;
constexpr int graphic_control_label = 0xF9;
constexpr int comment_label = 0xFE;
constexpr int application_label = 0xFF;
constexpr int table_present = 0x80;  // in screen and image packed bytes

constexpr int plain_text_label = 0x01;

// The comment an assembly writes behind the last frame.
extern const char own_comment[];
extern const int own_comment_length;

// An extension kept beside the frames: its label, the frame it stands before
// (the frame count: after the last) and its sub-blocks exactly as they stand,
// each count byte and its bytes, up to and including the terminating zero.
struct KeptExtension {
    int label = 0;
    std::size_t before = 0;
    std::vector<unsigned char> data;
};

struct GraphicControl {
    int packed;  // disposal (bits 2-4), user input (bit 1), transparency (bit 0)
    int delay;   // hundredths of a second
    int index;   // transparent colour index
};

// Opens the GIF to be read, or returns false. The input is closed by
// close_input or at the end of the run.
bool open_input(RunState& run, const char* path);
void close_input(RunState& run);

// The next byte of the input, 0..255, or -1 once the input has ended (a read
// error counts as the end).
int read_byte(RunState& run);
// Writes the low eight bits of `value`; -1 goes out as 0xFF.
void write_byte(RunState& run, int value);
int copy_byte(RunState& run);
// Little-endian 16-bit fields. A field wholly past the end reads as -257.
int read_word(RunState& run);
void write_word(RunState& run, int value);

// Reads `count` bytes into `buffer`; bytes past the end of the input read as
// 0xFF, the low eight bits of -1. Returns how many were there to read.
int read_bytes(RunState& run, unsigned char* buffer, int count);
void write_bytes(RunState& run, const unsigned char* buffer, int count);
void copy_bytes(RunState& run, int count);

// 3 * 2^(size code + 1): the bytes of the colour table a packed byte announces.
int color_table_bytes(int packed);

// Reads "GIF"; reports the code of the first byte that differs.
void check_signature(RunState& run, int code_g, int code_i, int code_f);

// Reads a graphic control extension whose introducer and label have been
// read; a block size other than 4 is reported with `size_code`.
GraphicControl read_graphic_control(RunState& run, int size_code);

// Data sub-blocks up to and including their zero terminator; an input that
// ends inside them is reported (24 when skipping, 26 when copying).
void skip_sub_blocks(RunState& run);
// Skips an application extension's sub-blocks as skip_sub_blocks does, and
// returns the loop count it holds when it is a looping extension
// ("NETSCAPE2.0" or "ANIMEXTS1.0", sub-block id 1), or -1.
int skip_application_extension(RunState& run);
void copy_sub_blocks(RunState& run);
// Skips image data sub-blocks, as copy_sub_blocks reads them (26 at an early end).
void skip_image_sub_blocks(RunState& run);
// Reads sub-blocks into `data` as they stand, terminator included (24 at an
// early end).
void read_sub_blocks(RunState& run, std::vector<unsigned char>& data);
// Whether sub-blocks as they stand are a looping extension's ("NETSCAPE2.0" or
// "ANIMEXTS1.0", sub-block id 1); its loop count, or -1.
int looping_count(const std::vector<unsigned char>& data);
// Whether `data` is sub-blocks that end exactly at their terminating zero.
bool well_formed_sub_blocks(const unsigned char* data, std::size_t size);
