// Fuzzes the splitting mode with any input GIF.
#include <cstdint>

#include "gif/split.h"
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    enter_fuzz_folder();
    write_whole_file("in.gif", data, size);
    static RunState run;
    run_to_report(run, [](RunState& state) { split_animation(state, "in.gif"); });
    return 0;
}
