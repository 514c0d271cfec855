// The control-file writer.
#include "control/control_writer.h"

#include <cstdint>
#include <cstring>

#include "platform/platform.h"
#include "run/report.h"

const char* const header_heading = ";filename   sizex   sizey  background ratio loopcount";
const char* const frame_heading =
    ";filename    posx    posy localcolor disposal input   delay transpar";

void write_control_text(RunState& run, const char* text) {
    if (!write_output(run.control_output, text, std::strlen(text)))
        report_and_exit(run, run.control_output.write_code, run.control_output.write_message);
}

void write_field(RunState& run, int value) {
    // Worst case: one space, five padding spaces, a sign and ten digits.
    char field[20];
    int length = 0;
    if (value != 0)
        field[length++] = ' ';
    // The magnitude in unsigned arithmetic: -INT_MIN does not fit an int.
    std::uint32_t magnitude = static_cast<std::uint32_t>(value);
    if (value < 0)
        magnitude = 0u - magnitude;
    for (std::uint32_t d = 100000; d > magnitude; d /= 10)
        field[length++] = ' ';
    field[length++] = value < 0 ? '-' : ' ';
    char digits[10];
    int count = decimal_digits(magnitude, digits);
    for (int i = 0; i < count; ++i)
        field[length++] = digits[i];
    field[length] = '\0';
    write_control_text(run, field);
}

void write_record(RunState& run, const char* name, const int* values, int count) {
    write_control_text(run, name);
    for (int i = 0; i < count; ++i)
        write_field(run, values[i]);
}
