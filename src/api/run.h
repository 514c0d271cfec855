// Starting a run and ending it with its report: the entry points that the
// command line and the C API share.
#pragma once

#include <memory>
#include <new>

#include "platform/platform.h"
#include "run/report.h"
#include "run/run_state.h"

// Each sets `run` up afresh, runs the mode and returns with run.report
// filled in; a failure never gets further than here. `directory` (nullptr
// for the current one) is where a split writes its files and where an
// assembly finds the GIFs that the control file names by relative paths.
// `memory`, unless nullptr, makes it a run in memory: its files are named
// buffers there. What the caller set in `run` beyond the files (notes,
// extras, progress, frame count) is set by `prepare`, after the run's state
// is reset.
void run_split(RunState& run, const char* input_path, const char* directory,
               MemoryRun* memory = nullptr);
void run_assemble(RunState& run, const char* control_path, const char* output_path,
                  const char* directory, MemoryRun* memory = nullptr);
// The report for a wrong argument count.
void run_usage(RunState& run);

// Sets up `run` for a new run in `directory` (nullptr: the current one):
// its streams closed, its line 1, its report empty, nothing noted. The
// buffers are left as they are: they are always filled before they are read.
void start_run(RunState& run, const char* directory, MemoryRun* memory = nullptr);

// Ends a run that report_and_exit unwound: closes what is still open and
// makes the report. At the normal end an output that cannot be completed
// turns the report into that output's write failure.
void end_run(RunState& run);

// Runs `body` on a started run and ends it: the body ends the run through
// report_and_exit, or runs off its end, which counts as "no errors". That
// end is noted as report_and_exit would note it, without the throw: unwinding
// at the end of every call was much of a small call's time.
template <typename Body>
void run_body(RunState& run, Body body) {
    try {
        body();
        run.end_code = 2;
        run.end_index = msg_no_errors;
    } catch (const RunEnded&) {
    } catch (const std::bad_alloc&) {
        run.end_code = FLIPSET_E_OUT_OF_MEMORY;
        run.end_index = msg_no_memory;
    }
    end_run(run);
}

// The report of a call that could not get the memory for its run.
void report_no_memory(flipset_report& report);

// The progress callback and its data from a call's options (NULL: none).
void take_options(RunState& run, const flipset_options* options);

// The state a thread kept from its last call is freed through this.
void free_run_state(void* state);

// The signals that writing a file may raise, held back while a call on files
// runs (see CallerSignals), so a size limit or a closed pipe is a report,
// never the end of the caller. Calls in memory write no file and leave the
// mask alone: four system calls are much of a small call's time.
struct HeldSignals {
    CallerSignals held;
    HeldSignals() { hold_caller_signals(held); }
    ~HeldSignals() { restore_caller_signals(held); }
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;
};

// Runs `body` on a run's state for one call of the C API. A run's state holds
// its buffers (some 580 KiB), too much for the stack of every thread a caller
// may run on, and too much to map and fault afresh for each small call: the
// thread's kept state is used, or a new one made, and it is kept again for the
// thread's next call. Returns the status; a NULL report is allowed.
template <typename Body>
int run_call(flipset_report* report, Body body) {
    flipset_report ignored;
    if (report == nullptr)
        report = &ignored;
    // A state that is not kept goes as a kept one does, with its streams.
    std::unique_ptr<RunState, void (*)(void*)> run(static_cast<RunState*>(take_thread_state()),
                                                  free_run_state);
    if (run == nullptr)
        run.reset(new (std::nothrow) RunState);
    if (run == nullptr) {
        report_no_memory(*report);
        return report->status;
    }
    try {
        body(*run);
    } catch (const std::bad_alloc&) {
        report_no_memory(run->report);
    }
    *report = run->report;
    if (keep_thread_state(run.get(), free_run_state))
        run.release();
    return report->status;
}
