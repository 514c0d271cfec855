// Fuzzes the runs in memory against the runs on files: a split of any input
// leaves the same files and report both ways, an assembly of what it left
// gives the same animation both ways, and its control text reads back as
// records that write out as the same text.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "flipset.h"
#include "harness.h"

namespace {

// Aborting makes libFuzzer treat the run as a crash and keep the input that made the two paths
// differ.
void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "memory and file runs differ: %s\n", what);
        std::abort();
    }
}

// Only status, code, line and text are compared. The text is compared with strcmp, so both reports
// must hold a terminated text.
bool same_report(const flipset_report& a, const flipset_report& b) {
    return a.status == b.status && a.code == b.code && a.line == b.line &&
           std::strcmp(a.text, b.text) == 0;
}

// Empties the folder between runs, so files_in counts only this split's output. A mkdir that fails
// because the folder exists is ignored. Names starting with '.' stay, and files_in skips them too.
void clear_folder(const char* folder) {
    mkdir(folder, 0700);
    DIR* dir = opendir(folder);
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        std::string path = std::string(folder) + "/" + entry->d_name;
        unlink(path.c_str());
    }
    closedir(dir);
}

std::size_t files_in(const char* folder) {
    std::size_t count = 0;
    DIR* dir = opendir(folder);
    while (dirent* entry = readdir(dir))
        count += entry->d_name[0] != '.';
    closedir(dir);
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    enter_fuzz_folder();
    write_whole_file("in.gif", data, size);
    clear_folder("out");
    flipset_report on_files;
    flipset_split("in.gif", "out", &on_files);
    check_no_temp_files();

    flipset_files* files = nullptr;
    if (flipset_files_new(&files, nullptr) != FLIPSET_OK)
        std::abort();
    flipset_report in_memory;
    // The same bytes, split in memory with no records asked for, must give the same report as the
    // split on files.
    flipset_split_memory(data, size, nullptr, files, nullptr, &in_memory);
    require(same_report(on_files, in_memory), "split report");
    require(files_in("out") == flipset_files_count(files), "number of files");
    // Each file of the memory split is read back from out/ under its name. A missing file reads as
    // empty, so it fails the length check unless the memory file is empty too.
    for (std::size_t i = 0; i < flipset_files_count(files); ++i) {
        std::size_t length = 0;
        const unsigned char* bytes = flipset_files_data(files, i, &length);
        std::string written =
            read_whole_file((std::string("out/") + flipset_files_name(files, i)).c_str());
        require(written.size() == length && std::memcmp(written.data(), bytes, length) == 0,
                "file contents");
    }

    for (std::size_t i = 0; i < flipset_files_count(files); ++i) {
        // Only the split's control text is assembled, both in memory and from out/.
        if (std::strcmp(flipset_files_name(files, i), "_000_.ctr") != 0)
            continue;
        std::size_t length = 0;
        const unsigned char* control = flipset_files_data(files, i, &length);
        unsigned char* gif = nullptr;
        std::size_t gif_size = 0;
        flipset_assemble_memory(control, length, files, nullptr, &gif, &gif_size, &in_memory);
        // Removing the last run's out.gif means the comparison below can read only what this
        // assembly wrote.
        std::remove("out.gif");
        flipset_assemble("out/_000_.ctr", "out.gif", "out", &on_files);
        check_no_temp_files();
        require(same_report(on_files, in_memory), "assemble report");
        // Output is compared only when the memory assembly produced bytes.
        if (gif != nullptr) {
            std::string written = read_whole_file("out.gif");
            require(written.size() == gif_size && std::memcmp(written.data(), gif, gif_size) == 0,
                    "animation");
        }
        flipset_free(gif);

        flipset_animation* animation = nullptr;
        // A split's own control text, read into records and formatted again, must come back byte
        // for byte, length included.
        if (flipset_parse(control, length, &animation, &in_memory) == 0) {
            char* text = nullptr;
            std::size_t text_size = 0;
            require(flipset_format(animation, &text, &text_size, nullptr) == 0, "format");
            require(text_size == length && std::memcmp(text, control, length) == 0,
                    "records round trip");
            flipset_free(text);
        }
        flipset_animation_free(animation);
    }
    flipset_files_free(files);
    return 0;
}
