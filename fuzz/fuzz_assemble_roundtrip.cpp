// Fuzzes the assembling mode in memory against the calls on records and the
// split: a control text and the GIFs it names, edited record by record and
// block by block (see mutate.h for the layout). What an assembly writes
// splits again; records read from the text get the facts of the GIFs they
// name, and, when a GIF can hold them, assemble to the same bytes as the
// text, as the text they format to does. Seven calls a run: assemble_memory
// fuzzes the assembly alone.
#include <cstdint>
#include <string>
#include <vector>

#include "checks.h"
#include "mutate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<Bytes> parts = split_parts(data, size);
    flipset_files* files = new_files();
    for (std::size_t i = 1; i < parts.size(); ++i)
        require(flipset_files_add(files, part_names[i - 1], parts[i].data(), parts[i].size(),
                                  nullptr, nullptr) == FLIPSET_OK,
                "a file added");
    flipset_report report;
    std::string animation = assemble(parts[0].data(), parts[0].size(), files, report);

    flipset_animation* records = nullptr;
    flipset_report parsed;
    if (flipset_parse(parts[0].data(), parts[0].size(), &records, &parsed) == FLIPSET_OK) {
        // The text the records format to assembles as the text they came
        // from. The line a failure names moves with the text; what failed
        // does not.
        std::string text = format(records);
        flipset_report from_text;
        std::string formatted = assemble(text.data(), text.size(), files, from_text);
        require(from_text.status == report.status && from_text.code == report.code,
                "the same report from the formatted text");
        require(formatted == animation, "the same animation from the formatted text");
        // Facts from the frame GIFs: a missing or broken file is no failure.
        require(flipset_facts(records, files, nullptr) == FLIPSET_OK, "facts read");
        for (flipset_field field : {FLIPSET_SCREEN_WIDTH, FLIPSET_SCREEN_HEIGHT}) {
            long value = flipset_get(records, 0, field);
            require(value >= -1 && value <= 65535, "a screen size known or -1");
        }
        for (std::size_t record = 1; record <= flipset_frame_count(records); ++record) {
            for (flipset_field field : {FLIPSET_WIDTH, FLIPSET_HEIGHT}) {
                long value = flipset_get(records, record, field);
                require(value >= -1 && value <= 65535, "a frame's size known or -1");
            }
        }
    }
    if (records != nullptr && flipset_check(records, nullptr) == FLIPSET_OK) {
        flipset_report from_records;
        std::string again = assemble(records, files, from_records);
        // The line a failure names moves with the text; what failed does not.
        require(from_records.status == report.status && from_records.code == report.code,
                "records assemble as their text");
        require(again == animation, "records assemble to the bytes of their text");
    }
    flipset_animation_free(records);
    flipset_files_free(files);

    if (report.status == FLIPSET_OK) {
        flipset_files* frames = new_files();
        flipset_report split;
        flipset_split_memory(animation.data(), animation.size(), nullptr, frames, nullptr, &split);
        require(split.status == FLIPSET_OK, "what an assembly writes splits");
        flipset_files_free(frames);
    }
    return 0;
}

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t max_size, unsigned seed) {
    return mutate_parts(data, size, max_size, seed);
}
