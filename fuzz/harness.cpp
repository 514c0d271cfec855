#include "harness.h"

#include <dirent.h>
#include <ftw.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "run/report.h"
#include "api/run.h"

namespace {

std::string fuzz_folder;

int remove_entry(const char* path, const struct stat*, int, FTW*) {
    std::remove(path);
    return 0;
}

// A fuzzer exits through exit(): its folder, the files of the last input and
// any subfolders go with it, so that runs do not pile up in /tmp or memory.
void remove_fuzz_folder() {
    nftw(fuzz_folder.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace

void enter_fuzz_folder() {
    static bool entered = false;
    if (entered)
        return;
    entered = true;
    // TMPDIR lets a long run work in memory (/dev/shm): the file targets
    // spend most of their time creating, renaming and removing files.
    const char* base = std::getenv("TMPDIR");
    std::string name = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                       "/flipset-fuzz-XXXXXX";
    if (mkdtemp(name.data()) == nullptr || chdir(name.c_str()) != 0)
        std::abort();
    fuzz_folder = name;
    std::atexit(remove_fuzz_folder);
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

void check_no_temp_files() {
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
}

int run_to_report(RunState& run, void (*body)(RunState&)) {
    start_run(run, nullptr);
    run_body(run, [&] { body(run); });
    if (run.control != nullptr || run.input != nullptr) {
        std::fprintf(stderr, "a stream is still open after the run\n");
        std::abort();
    }
    check_no_temp_files();
    return run.report.status;
}
