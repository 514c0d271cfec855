// Fuzzes the assembling mode with any control file over a few fixed GIFs.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fixed_gifs.h"
#include "flipset.h"
#include "harness.h"

namespace {

const char previous[] = "the previous animation";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    enter_fuzz_folder();
    write_whole_file("h.gif", fixed_gifs::header, sizeof fixed_gifs::header);
    write_whole_file("f.gif", fixed_gifs::frame, sizeof fixed_gifs::frame);
    write_whole_file("l.gif", fixed_gifs::local, sizeof fixed_gifs::local);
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
