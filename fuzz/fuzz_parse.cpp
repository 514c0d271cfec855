// Fuzzes the records: any control text, edited record by record, read into
// records. Records read back from the text they format to as the same
// records, and that text formats to itself. That records assemble as their
// text does is assemble_roundtrip's.
#include <cstdint>
#include <string>

#include "checks.h"
#include "mutate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    flipset_animation* animation = nullptr;
    flipset_report report;
    if (flipset_parse(data, size, &animation, &report) != FLIPSET_OK) {
        require(animation == nullptr && report.status == FLIPSET_FAILED, "a failed read");
        return 0;
    }
    std::string text = format(animation);
    require(!text.empty(), "records read from a text format");
    flipset_animation* again = nullptr;
    require(flipset_parse(text.data(), text.size(), &again, &report) == FLIPSET_OK,
            "a formatted text reads");
    require(same_records(animation, again), "records read back the same");
    require(format(again) == text, "a formatted text formats to itself");

    flipset_animation_free(again);
    flipset_animation_free(animation);
    return 0;
}

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t max_size, unsigned seed) {
    return mutate_control(data, size, max_size, seed);
}
