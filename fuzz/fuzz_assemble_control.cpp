// Fuzzes the assembling mode with any control file over a few fixed GIFs.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "flipset.h"
#include "harness.h"

namespace {

const std::uint8_t header[] = {'G',  'I', 'F', '8', '9', 'a', 4,   0,   2,   0,
                               0x80, 1,   0,   0,   0,   0,   255, 255, 255, 0x3B};
// Global table of two colours, a 2x1 image.
const std::uint8_t frame[] = {'G', 'I', 'F', '8', '9',  'a',  2,    0,    1,    0,    0x80, 0,
                              0,   0,   0,   0,   255,  0,    0,    0x2C, 0,    0,    0,    0,
                              2,   0,   1,   0,   0x00, 0x02, 0x02, 0x44, 0x0A, 0x00, 0x3B};
// A transparent graphic control extension and a comment before an image with
// its own interlaced local table.
const std::uint8_t local[] = {'G',  'I', 'F',  '8',  '9',  'a',  2,    0,    1,    0,    0x80,
                              0,    0,   0,    0,    0,    255,  0,    0,    0x21, 0xFE, 0x02,
                              'h',  'i', 0x00, 0x21, 0xF9, 0x04, 0x09, 0x0A, 0x00, 0x01, 0x00,
                              0x2C, 0,   0,    0,    0,    2,    0,    1,    0,    0xC0, 1,
                              2,    3,   4,    5,    6,    0x02, 0x02, 0x44, 0x0A, 0x00, 0x3B};
const char previous[] = "the previous animation";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    enter_fuzz_folder();
    write_whole_file("h.gif", header, sizeof header);
    write_whole_file("f.gif", frame, sizeof frame);
    write_whole_file("l.gif", local, sizeof local);
    write_whole_file("anim.ctr", data, size);
    write_whole_file("out.gif", reinterpret_cast<const std::uint8_t*>(previous),
                     sizeof previous - 1);
    flipset_report report;
    int status = flipset_assemble("anim.ctr", "out.gif", nullptr, &report);
    check_no_temp_files();
    // A failed run must leave the file it was told to replace as it was.
    if (status != 0 && read_whole_file("out.gif") != previous)
        std::abort();
    return 0;
}
