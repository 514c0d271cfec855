// Runs and their reports, and the C API on top of them.
#include "run/run.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "gif/assemble.h"
#include "gif/split.h"
#include "platform/platform.h"
#include "run/report.h"

// On the first call, or after an allocation that failed, the state is allocated without throwing;
// it stays nullptr on failure, so the next call tries again.
RunState* thread_run_state() {
    static thread_local std::unique_ptr<RunState> state;
    if (state == nullptr)
        state.reset(new (std::nothrow) RunState);
    else
        new (state.get()) RunState;  // every field as a new state has it
    return state.get();
}

void start_run(RunState& run, const char* directory, MemoryRun* memory) {
    run.control = nullptr;
    run.input = nullptr;
    // Code 33 makes the control output use its own stdio buffer (buffer_for), and 32 selects the
    // GIF buffer. The control output and deferred output are kept on failure; the GIF is not.
    reset_output(run.control_output, 33, true);
    reset_output(run.output, 32, false);
    reset_output(run.deferred_output, 32, true);
    run.memory = memory;
    run.control_output.memory = memory;
    run.output.memory = memory;
    run.line = 1;
    run.token_line = 1;
    run.loop_count = -1;
    run.control_ended = false;
    std::memset(run.color_table, 0, sizeof run.color_table);
    run.report = flipset_report{};
    // An empty directory counts as none, so names are used as given.
    run.directory = directory != nullptr && directory[0] != '\0' ? directory : nullptr;
}

// Example: directory "out" and name "a.gif" give "out/a.gif" in joined_path. An overlong join
// returns "", which open_output refuses at once.
const char* in_directory(RunState& run, const char* name) {
    if (run.directory == nullptr || name[0] == '\0' || is_absolute_path(name))
        return name;
    int length =
        std::snprintf(run.joined_path, sizeof run.joined_path, "%s/%s", run.directory, name);
    // A path too long to hold opens nothing, as the system would refuse it.
    if (length < 0 || length >= static_cast<int>(sizeof run.joined_path))
        return "";
    return run.joined_path;
}

void run_split(RunState& run, const char* input_path, const char* directory, MemoryRun* memory) {
    start_run(run, directory, memory);
    // Success also ends by throwing: report_and_exit with msg_no_errors, so every path leaves
    // through the catch below.
    try {
        split_animation(run, input_path);
        report_and_exit(run, 2, msg_no_errors);
    } catch (const RunEnded&) {
    }
}

void run_assemble(RunState& run, const char* control_path, const char* output_path,
                  const char* directory, MemoryRun* memory) {
    start_run(run, directory, memory);
    try {
        assemble_animation(run, control_path, output_path);
        report_and_exit(run, 2, msg_no_errors);
    } catch (const RunEnded&) {
    }
}

void run_usage(RunState& run) {
    start_run(run, nullptr);
    try {
        report_and_exit(run, 1, msg_usage);
    } catch (const RunEnded&) {
    }
}

void report_no_memory(flipset_report& report) {
    report = flipset_report{};
    report.status = 1;
    report.code = FLIPSET_OUT_OF_MEMORY;
    report.line = 1;
    std::snprintf(report.text, sizeof report.text, "\nerror in line 1 (%d)  %s\n",
                  FLIPSET_OUT_OF_MEMORY, message_text(msg_no_memory));
}

// A null input path gives the usage report, status 2. A null report pointer makes run_call return
// 2 without running anything.
extern "C" int flipset_split(const char* input_path, const char* directory,
                             flipset_report* report) {
    return run_call(report, [&](RunState& run) {
        if (input_path == nullptr)
            run_usage(run);
        else
            run_split(run, input_path, directory);
    });
}

extern "C" int flipset_assemble(const char* control_path, const char* output_path,
                                const char* directory, flipset_report* report) {
    return run_call(report, [&](RunState& run) {
        // Either path missing gives the usage report rather than a failed open.
        if (control_path == nullptr || output_path == nullptr)
            run_usage(run);
        else
            run_assemble(run, control_path, output_path, directory);
    });
}

extern "C" const char* flipset_version(void) {
    return FLIPSET_VERSION;
}
