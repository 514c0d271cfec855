// Fuzzes the splitting mode in memory with any input GIF, edited block by
// block. What a split leaves assembles again, unless its frames need the
// global colour table that the input lacks.
#include <cstdint>
#include <cstring>
#include <string>

#include "checks.h"
#include "mutate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    flipset_files* files = flipset_files_new();
    flipset_report report;
    int loop_count = 0;
    int status = flipset_split_memory(data, size, files, &loop_count, &report);
    require(status == report.status && status <= 1, "the split's status");
    require(loop_count >= -1 && loop_count <= 65535, "a loop count");
    // The control text comes last, once the frames are written.
    std::size_t count = flipset_files_count(files);
    const char* last = count == 0 ? "" : flipset_files_name(files, count - 1);
    if (status == 0) {
        require(std::strcmp(last, "_000_.ctr") == 0, "a control file after a split");
        std::size_t length = 0;
        const unsigned char* control = flipset_files_data(files, count - 1, &length);
        flipset_report assembled;
        std::string animation = assemble(control, length, files, assembled);
        // Frames on the screen's colours need the screen to have them.
        bool global_table = (data[10] & 0x80) != 0;
        require(assembled.status == 0 ||
                    (!global_table && std::strstr(assembled.text, "no global color table")),
                "what a split leaves assembles");
    }
    flipset_files_free(files);
    return 0;
}

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t max_size, unsigned seed) {
    return mutate_gif(data, size, max_size, seed);
}
