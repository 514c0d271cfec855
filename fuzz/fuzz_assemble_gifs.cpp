// Fuzzes the assembling mode with any header GIF and frame GIF. The input is
// a length byte pair, the header GIF of that length, then the frame GIF.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "flipset.h"
#include "harness.h"

namespace {

// Both ways of taking a frame's colours, its own transparency and a fixed one.
const char control[] =
    "header.gif 0 0 -1 -1 0\n"
    "frame.gif 1 2 1 2 1 10 -1\n"
    "frame.gif 0 0 0 0 0 5 3\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    enter_fuzz_folder();
    if (size < 2)
        return 0;
    std::size_t header_size = data[0] | static_cast<std::size_t>(data[1]) << 8;
    data += 2;
    size -= 2;
    if (header_size > size)
        header_size = size;
    write_whole_file("header.gif", data, header_size);
    write_whole_file("frame.gif", data + header_size, size - header_size);
    write_whole_file("anim.ctr", reinterpret_cast<const std::uint8_t*>(control),
                     std::strlen(control));
    flipset_report report;
    flipset_assemble("anim.ctr", "out.gif", nullptr, &report);
    check_no_temp_files();
    return 0;
}
