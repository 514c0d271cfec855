// Runs and their reports, and the C API of the runs on files.
#include "api/run.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>

#include "gif/assemble.h"
#include "gif/split.h"
#include "platform/platform.h"
#include "run/report.h"

void start_run(RunState& run, const char* directory, MemoryRun* memory) {
    run.control = nullptr;
    run.input = nullptr;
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
    run.end_code = 0;
    run.end_index = 0;
    run.any_frame_count = false;
    run.looking = false;
    run.notes = nullptr;
    run.extras = nullptr;
    run.progress = nullptr;
    run.progress_data = nullptr;
    run.frames_done = 0;
    run.bytes_done = 0;
    run.bytes_at_last_progress = 0;
    std::memset(run.color_table, 0, sizeof run.color_table);
    run.report = flipset_report{};
    run.report.record = -1;
    run.directory = directory != nullptr && directory[0] != '\0' ? directory : nullptr;
}

void end_run(RunState& run) {
    int code = run.end_code;
    int index = run.end_index;
    if (run.control != nullptr) {
        std::fclose(run.control);
        run.control = nullptr;
    }
    if (run.input != nullptr) {
        close_input_stream(run, run.input);
        run.input = nullptr;
    }
    // The outputs are finished before the report is made: at the normal end a
    // file that cannot be completed is a failure of its own, and it must be
    // the one report. After another failure that failure stays the report.
    // A file that waited for the inputs to be closed is complete: it is placed
    // first, whatever ended the run, as the files placed before it were.
    bool normal_end = index == msg_no_errors;
    for (OutputFile* file : {&run.deferred_output, &run.control_output, &run.output}) {
        if (file->stream == nullptr)
            continue;
        file->still_read = nullptr;
        int write_code = file->write_code;
        int write_message = file->write_message;
        bool commit = normal_end || file->keep_on_failure || file == &run.deferred_output;
        if (!finish_output(*file, commit) && normal_end) {
            code = write_code;
            index = write_message;
            normal_end = false;
        }
    }
    make_report(run, code, index);
}

void run_split(RunState& run, const char* input_path, const char* directory, MemoryRun* memory) {
    start_run(run, directory, memory);
    run_body(run, [&] { split_animation(run, input_path); });
}

void run_assemble(RunState& run, const char* control_path, const char* output_path,
                  const char* directory, MemoryRun* memory) {
    start_run(run, directory, memory);
    run_body(run, [&] { assemble_animation(run, control_path, output_path); });
}

void run_usage(RunState& run) {
    start_run(run, nullptr);
    run_body(run, [&] { report_and_exit(run, 1, msg_usage); });
}

void free_run_state(void* state) {
    auto* run = static_cast<RunState*>(state);
    close_kept_streams(*run);
    delete run;
}

void report_no_memory(flipset_report& report) {
    report = flipset_report{};
    report.status = 1;
    report.code = FLIPSET_E_OUT_OF_MEMORY;
    report.line = 1;
    report.record = -1;
    std::snprintf(report.text, sizeof report.text, "\nerror in line 1 (%d)  %s\n",
                  FLIPSET_E_OUT_OF_MEMORY, message_text(msg_no_memory));
}

void take_options(RunState& run, const flipset_options* options) {
    // Fields behind those the caller's `size` covers are left at their defaults.
    if (options == nullptr || options->size < offsetof(flipset_options, progress_data) +
                                                  sizeof options->progress_data)
        return;
    run.progress = options->progress;
    run.progress_data = options->progress_data;
}

extern "C" int flipset_split(const char* input_path, const char* directory,
                             flipset_report* report) {
    return run_call(report, [&](RunState& run) {
        HeldSignals held;
        if (input_path == nullptr)
            run_usage(run);
        else
            run_split(run, input_path, directory);
    });
}

extern "C" int flipset_assemble(const char* control_path, const char* output_path,
                                const char* directory, flipset_report* report) {
    return run_call(report, [&](RunState& run) {
        HeldSignals held;
        if (control_path == nullptr || output_path == nullptr)
            run_usage(run);
        else
            run_assemble(run, control_path, output_path, directory);
    });
}

extern "C" const char* flipset_version(void) {
    return FLIPSET_VERSION;
}
