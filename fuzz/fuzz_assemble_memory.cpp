// Fuzzes the assembling mode in memory: a control text and the GIFs it names,
// edited record by record and block by block (see mutate.h for the layout).
// What an assembly writes splits again.
#include <cstdint>
#include <string>
#include <vector>

#include "checks.h"
#include "mutate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<Bytes> parts = split_parts(data, size);
    flipset_files* files = flipset_files_new();
    for (std::size_t i = 1; i < parts.size(); ++i)
        require(flipset_files_add(files, part_names[i - 1], parts[i].data(), parts[i].size()) !=
                    nullptr,
                "a file added");
    flipset_report report;
    std::string animation = assemble(parts[0].data(), parts[0].size(), files, report);
    flipset_files_free(files);
    if (report.status != 0)
        return 0;
    flipset_files* frames = flipset_files_new();
    flipset_report split;
    flipset_split_memory(animation.data(), animation.size(), frames, nullptr, &split);
    require(split.status == 0, "what an assembly writes splits");
    flipset_files_free(frames);
    return 0;
}

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t max_size, unsigned seed) {
    return mutate_parts(data, size, max_size, seed);
}
