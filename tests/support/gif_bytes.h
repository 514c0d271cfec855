// Builders for small GIF files as byte vectors, so a test shows which byte carries what.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

Bytes concat(std::initializer_list<Bytes> parts);
Bytes text_bytes(const std::string& text);

// Little-endian 16-bit field.
Bytes word(int value);

// The first `length` bytes.
Bytes prefix(const Bytes& bytes, std::size_t length);

// "GIF" + version and the logical screen descriptor.
Bytes screen(int width, int height, int packed, int background = 0, int ratio = 0,
             const char* version = "89a");

// A colour table of `entries` colours, each different, starting from `seed`.
Bytes color_table_of(int entries, int seed = 0);

// A graphic control extension.
Bytes graphic_control(int packed, int delay, int index);

// Any other extension, with its data in one sub-block (none when empty).
Bytes extension(int label, const Bytes& data);

// An image descriptor (without a local table or data).
Bytes image_descriptor(int left, int top, int width, int height, int packed);

// Image data for `pixels` (colour indexes below 2^min_code_size): the LZW
// minimum code size, then sub-blocks of a valid code stream that any decoder
// reads, then the terminator. No compression: a clear code keeps the code
// width fixed. `block` is the largest sub-block written.
Bytes image_data(const std::vector<int>& pixels, int min_code_size = 2, int block = 255);

// A whole single-image GIF: screen with a global table of `entries` colours
// (none when 0), the image at (0,0) with `pixels`.
Bytes single_image_gif(int width, int height, int entries, const std::vector<int>& pixels,
                       int seed = 0);

constexpr unsigned char gif_trailer = 0x3B;

// A multi-frame animation with what a decoder meets in the wild: a looping
// extension (loop count 0), a comment, graphic control extensions, local
// tables, interlace.
Bytes varied_animation();
