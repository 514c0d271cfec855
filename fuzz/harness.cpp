#include "harness.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gif/blocks.h"
#include "run/report.h"

std::jmp_buf fuzz_exit_point;
int fuzz_exit_status = -1;

// The fuzzing build's process exit: back into the harness, which runs the
// next input. Nothing in the tool holds resources that a jump would skip:
// report_and_exit has closed what it closes before it gets here.
void end_process(int status) {
    fuzz_exit_status = status;
    std::longjmp(fuzz_exit_point, 1);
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

void after_run(RunState& run) {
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
        if (std::strncmp(entry->d_name, ".flipset-", 9) == 0) {
            std::fprintf(stderr, "temporary file left behind: %s\n", entry->d_name);
            std::abort();
        }
    }
    closedir(dir);
}
