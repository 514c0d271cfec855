// The POSIX side of setting up the command line: clean-up on interruption, and
// writes that fail instead of ending the process.
#include <signal.h>
#include <unistd.h>

#include <initializer_list>

#include "platform/platform.h"

namespace {

// The one run of the command line, for the handler to find.
RunState* interrupted_run = nullptr;

void remove_temp_files_and_end(int signal_number) {
    // Only async-signal-safe calls here: unlink, signal, raise.
    for (const OutputFile* file : {&interrupted_run->control_output, &interrupted_run->output,
                                   &interrupted_run->deferred_output})
        if (file->temp_path[0] != '\0')
            unlink(file->temp_path);
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

}  // namespace

void set_up_command_line(RunState& run, int& argc, char**& argv) {
    // The arguments are the bytes the caller gave: file names as they are.
    (void)argc;
    (void)argv;
    interrupted_run = &run;
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        // A signal that the caller ignores (nohup, a background job) stays ignored.
        if (signal(signal_number, remove_temp_files_and_end) == SIG_IGN)
            signal(signal_number, SIG_IGN);
    }
    // A write past the file size limit, or into a pipe whose reader has
    // gone, fails like any other write and is reported, instead of ending
    // the process without a word.
    signal(SIGXFSZ, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
}
