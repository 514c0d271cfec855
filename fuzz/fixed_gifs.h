// The few GIFs that the assembling targets' control texts may name: "h.gif",
// a 4x2 screen with a global table and no image; "f.gif", a 2x1 image on a
// global table of two colours; "l.gif", a transparent graphic control
// extension and a comment before an image with its own interlaced local table.
#pragma once

#include <cstdint>

namespace fixed_gifs {

inline constexpr std::uint8_t header[] = {'G',  'I', 'F', '8', '9', 'a', 4,   0,   2,   0,
                                          0x80, 1,   0,   0,   0,   0,   255, 255, 255, 0x3B};
inline constexpr std::uint8_t frame[] = {
    'G', 'I',  'F', '8', '9', 'a', 2, 0, 1, 0, 0x80, 0,    0,    0,    0,    0,    255, 0,
    0,   0x2C, 0,   0,   0,   0,   2, 0, 1, 0, 0x00, 0x02, 0x02, 0x44, 0x0A, 0x00, 0x3B};
inline constexpr std::uint8_t local[] = {
    'G',  'I',  'F',  '8',  '9',  'a',  2,    0,    1,    0,    0x80, 0,    0,    0,
    0,    0,    255,  0,    0,    0x21, 0xFE, 0x02, 'h',  'i',  0x00, 0x21, 0xF9, 0x04,
    0x09, 0x0A, 0x00, 0x01, 0x00, 0x2C, 0,    0,    0,    0,    2,    0,    1,    0,
    0xC0, 1,    2,    3,    4,    5,    6,    0x02, 0x02, 0x44, 0x0A, 0x00, 0x3B};
}  // namespace fixed_gifs
