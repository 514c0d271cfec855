// flipset: builds animated GIFs from single pictures and takes them apart again.
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "api/run.h"

int main(int argc, char** argv) {
    // The one run of the process. Static, so that the clean-up on an
    // interruption can find its temporary files, and so that its buffers
    // stay off the stack.
    static RunState run;
    set_up_command_line(run, argc, argv);
    if (argc == 3)
        run_assemble(run, argv[1], argv[2], nullptr);
    else if (argc == 2)
        run_split(run, argv[1], nullptr);
    else
        run_usage(run);

    int status = run.report.status;
    std::size_t length = std::strlen(run.report.text);
    // A report that could not be delivered must not pass for success.
    if ((std::fwrite(run.report.text, 1, length, stdout) != length || std::fflush(stdout) != 0) &&
        status == 0)
        status = 1;
    return status;
}
