// Fuzzes the control-file reader: any bytes, read as an assembler reads records.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "control/control_reader.h"
#include "harness.h"

namespace {

// Reads records as the assembler does: a name and five numbers, then names
// and seven numbers each until the file ends.
void read_records(RunState& state, std::size_t size) {
    if (!open_control(state, "control"))
        std::abort();
    char name[max_token_length + 1];
    read_token(state, name);
    for (int field = 0; field < 5; ++field)
        read_number(state);
    for (;;) {
        read_token(state, name);
        if (state.control_ended)
            break;
        if (std::strlen(name) > max_token_length)
            std::abort();
        for (int field = 0; field < 7; ++field)
            read_number(state);
    }
    // Every line feed counts at most once, and a comment that runs into
    // the end once more.
    if (state.line < 1 || static_cast<std::size_t>(state.line) > size + 2)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    enter_fuzz_folder();
    write_whole_file("control", data, size);
    static RunState run;
    static std::size_t control_size;
    control_size = size;
    run_to_report(run, [](RunState& state) { read_records(state, control_size); });
    return 0;
}
