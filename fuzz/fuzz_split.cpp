// Fuzzes the splitting mode with any input GIF.
#include <cstdint>

#include "flipset.h"
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    enter_fuzz_folder();
    write_whole_file("in.gif", data, size);
    flipset_report report;
    flipset_split("in.gif", nullptr, &report);
    check_no_temp_files();
    return 0;
}
