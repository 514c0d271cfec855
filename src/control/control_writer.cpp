// The control-file writer.
#include "control/control_writer.h"

#include <cstdint>
#include <cstring>

#include "platform/platform.h"
#include "run/report.h"

const char* const header_heading = ";filename   sizex   sizey  background ratio loopcount";
const char* const frame_heading =
    ";filename    posx    posy localcolor disposal input   delay transpar";

namespace {

void write_output_or_exit(RunState& run, const char* text, std::size_t length) {
    if (!write_output(run.control_output, text, length))
        report_and_exit(run, run.control_output.write_code, run.control_output.write_message);
}

}  // namespace

void write_control_text(RunState& run, const char* text) {
    write_output_or_exit(run, text, std::strlen(text));
}

namespace {

// Appends one column to `line` at `length`: the value right-aligned in
// eight characters, or in two more than its digits where it has more than
// six, with a minus sign just before the digits. Returns the new length.
// Filled and copied, not padded character by character: a control text is
// mostly these columns.
int append_field(char* line, int length, int value) {
    // The magnitude in unsigned arithmetic: -INT_MIN does not fit an int.
    std::uint32_t magnitude = static_cast<std::uint32_t>(value);
    if (value < 0)
        magnitude = 0u - magnitude;
    char digits[10];
    int count = decimal_digits(magnitude, digits);
    int width = count + 2 > 8 ? count + 2 : 8;
    char* field = line + length;
    std::memset(field, ' ', static_cast<std::size_t>(width - count));
    if (value < 0)
        field[width - count - 1] = '-';
    std::memcpy(field + width - count, digits, static_cast<std::size_t>(count));
    return length + width;
}

// Worst case for a column: two blanks (the last may be a sign) and ten
// digits.
constexpr int max_field_length = 12;
constexpr int max_fields = 7;

}  // namespace

void write_record(RunState& run, const char* name, const int* values, int count) {
    write_control_text(run, name);
    // The columns go out in one write: a write per column was much of the
    // time of writing a control text.
    char columns[max_fields * max_field_length];
    int length = 0;
    for (int i = 0; i < count && i < max_fields; ++i)
        length = append_field(columns, length, values[i]);
    write_output_or_exit(run, columns, static_cast<std::size_t>(length));
}
