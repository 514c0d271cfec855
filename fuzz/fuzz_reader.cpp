// Fuzzes the control-file reader: any bytes, read as an assembler reads records.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "control/control_reader.h"
#include "harness.h"
#include "run/report.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    enter_fuzz_folder();
    write_whole_file("control", data, size);
    static RunState run;
    run = RunState{};
    if (setjmp(fuzz_exit_point) == 0) {
        if (!open_control(run, "control"))
            std::abort();
        char name[max_token_length + 1];
        read_token(run, name);
        for (int field = 0; field < 5; ++field)
            read_number(run);
        for (;;) {
            read_token(run, name);
            if (run.control_ended)
                break;
            if (std::strlen(name) > max_token_length)
                std::abort();
            for (int field = 0; field < 7; ++field)
                read_number(run);
        }
        // Every line feed counts at most once, and a comment that runs into
        // the end once more.
        if (run.line < 1 || static_cast<std::size_t>(run.line) > size + 2)
            std::abort();
        report_and_exit(run, 2, msg_no_errors);
    }
    after_run(run);
    return 0;
}
