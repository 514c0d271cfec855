// Fuzzes the splitting mode with any input GIF.
#include <cstdint>

#include "gif/split.h"
#include "harness.h"
#include "run/report.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    enter_fuzz_folder();
    write_whole_file("in.gif", data, size);
    static RunState run;
    run = RunState{};
    if (setjmp(fuzz_exit_point) == 0) {
        split_animation(run, "in.gif");
        report_and_exit(run, 2, msg_no_errors);
    }
    after_run(run);
    return 0;
}
