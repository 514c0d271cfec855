#include "harness.h"

#include <dirent.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gif/blocks.h"
#include "run/report.h"

namespace {

std::jmp_buf exit_point;
int exit_status = -1;

}  // namespace

// The fuzzing build's process exit: back into the harness, which runs the
// next input. Nothing in the tool holds resources that a jump would skip:
// report_and_exit has closed what it closes before it gets here.
void end_process(int status) {
    exit_status = status;
    std::longjmp(exit_point, 1);
}

void enter_fuzz_folder() {
    static bool entered = false;
    if (entered)
        return;
    entered = true;
    char name[] = "/tmp/flipset-fuzz-XXXXXX";
    if (mkdtemp(name) == nullptr || chdir(name) != 0)
        std::abort();
    if (std::freopen("/dev/null", "w", stdout) == nullptr)
        std::abort();
}

void write_whole_file(const char* path, const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr || (size > 0 && std::fwrite(data, 1, size, file) != size) ||
        std::fclose(file) != 0)
        std::abort();
}

std::string read_whole_file(const char* path) {
    std::string text;
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
        return text;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        text.append(buffer, got);
    std::fclose(file);
    return text;
}

int run_to_report(RunState& run, void (*body)(RunState&)) {
    run = RunState{};
    if (setjmp(exit_point) == 0) {
        body(run);
        report_and_exit(run, 2, msg_no_errors);
    }
    if (run.input != nullptr)
        close_input(run);
    if (run.control != nullptr || run.output.stream != nullptr ||
        run.control_output.stream != nullptr) {
        std::fprintf(stderr, "a stream is still open after the run\n");
        std::abort();
    }
    DIR* dir = opendir(".");
    if (dir == nullptr)
        std::abort();
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.' && std::strstr(entry->d_name, ".flipset-") != nullptr) {
            std::fprintf(stderr, "temporary file left behind: %s\n", entry->d_name);
            std::abort();
        }
    }
    closedir(dir);
    return exit_status;
}
