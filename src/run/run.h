// Starting a run and ending it with its report: the entry points that the
// command line and the C API share.
#pragma once

#include <memory>
#include <new>

#include "platform/platform.h"
#include "run/run_state.h"

// Each sets `run` up afresh, runs the mode and returns with run.report
// filled in; a failure never gets further than here. `directory` (nullptr
// for the current one) is where a split writes its files and where an
// assembly finds the GIFs that the control file names by relative paths.
// `memory`, unless nullptr, makes it a run in memory: its files are named
// buffers there.
void run_split(RunState& run, const char* input_path, const char* directory,
               MemoryRun* memory = nullptr);
void run_assemble(RunState& run, const char* control_path, const char* output_path,
                  const char* directory, MemoryRun* memory = nullptr);
// The report for a wrong argument count.
void run_usage(RunState& run);

// Sets up `run` for a new run in `directory` (nullptr: the current one):
// its streams closed, its line 1, its report empty. The buffers are left as
// they are: they are always filled before they are read.
void start_run(RunState& run, const char* directory, MemoryRun* memory = nullptr);

// The report of a call that could not get the memory for its run.
void report_no_memory(flipset_report& report);

// The calling thread's run state, made on its first call and kept until the
// thread ends, or nullptr when out of memory. A run's state holds its buffers
// (some 600 KiB), too much for the stack of every thread a caller may run on,
// and getting that much from the allocator on every call costs more than a
// small run in memory itself. Calls never nest, so one per thread is enough.
RunState* thread_run_state();

// Runs `body` on the thread's run state, set up afresh, for one call of the
// C API. Returns report->status.
template <typename Body>
int run_call(flipset_report* report, Body body) {
    if (report == nullptr)
        return 2;
    RunState* run = thread_run_state();
    if (run == nullptr) {
        report_no_memory(*report);
        return report->status;
    }
    // The signals that writing may raise are held back for the call (see
    // CallerSignals), so a size limit or a closed pipe is a report, never the
    // end of the caller.
    CallerSignals held;
    hold_caller_signals(held);
    body(*run);
    restore_caller_signals(held);
    *report = run->report;
    return report->status;
}

// `name` as the run opens it: joined to the run's directory unless it is
// absolute or there is none. Valid until the next call.
const char* in_directory(RunState& run, const char* name);
