// Reports and the end of a run.
#include "run/report.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>


namespace {

// Entries are in the order of enum Message, so each message index selects the entry at that
// position; adding or moving a message means changing both together.
const char* const message_table[] = {
    "no errors",
    "\nusage: flipset control_file outfile\n   or: flipset infile",
    "can't open control file",
    "can't open output file",
    "can't open input file",
    "file is not in gif format",
    "no global color table",
    "to much pictures",
    "unknown gif tag",
    "string to long",
    "unexpected end of input file",
    "error reading number",
    "can't write output file",
    "not enough memory",
    "stopped",
    "value out of range",
    "name no control file can hold",
    "edit does not fit the records",
};

}  // namespace

const char* message_text(int index) {
    return message_table[index];
}

// Example: 0xFFFFFFFF is above 0x7FFFFFFF, so 0xFFFFFFFF - 0x80000000 = 2147483647, plus INT32_MIN
// gives -1; 0x80000000 gives 0 + INT32_MIN.
std::int32_t to_int32(std::uint32_t bits) {
    // Converting an unsigned value above INT32_MAX is implementation-defined;
    // this spells out the two's complement reading.
    if (bits <= 0x7FFFFFFFu)
        return static_cast<std::int32_t>(bits);
    return static_cast<std::int32_t>(bits - 0x80000000u) + INT32_MIN;
}

int decimal_digits(std::uint32_t magnitude, char (&digits)[10]) {
    char reversed[10];
    int count = 0;
    // The do-while runs at least once, so zero yields "0". Digits come out least significant first
    // (305 gives "503") and are reversed into `digits`; ten places hold UINT32_MAX, 4294967295.
    do {
        reversed[count++] = static_cast<char>('0' + magnitude % 10u);
        magnitude /= 10u;
    } while (magnitude != 0u);
    for (int i = 0; i < count; ++i)
        digits[i] = reversed[count - 1 - i];
    return count;
}

void print_text(RunState& run, const char* text) {
    char* report = run.report.text;
    std::size_t length = std::strlen(report);
    // Appends after the text already there, which must be terminated; make_report empties it
    // first. One byte is always kept for the terminator, so overlong text is cut off, never
    // overrun.
    for (; *text != '\0' && length + 1 < sizeof run.report.text; ++text)
        report[length++] = *text;
    report[length] = '\0';
}

void print_number(RunState& run, int value) {
    // The magnitude is taken in unsigned arithmetic: -INT_MIN does not fit an int.
    std::uint32_t magnitude = static_cast<std::uint32_t>(value);
    char text[12];
    int length = 0;
    if (value < 0) {
        text[length++] = '-';
        // Unsigned negation: -5 becomes 0xFFFFFFFB, then 0u minus that gives 5; INT_MIN gives
        // 2147483648. Twelve bytes hold a sign, ten digits and the terminator.
        magnitude = 0u - magnitude;
    }
    char digits[10];
    int count = decimal_digits(magnitude, digits);
    for (int i = 0; i < count; ++i)
        text[length++] = digits[i];
    text[length] = '\0';
    print_text(run, text);
}

// Records the outcome and unwinds; run_split, run_assemble and run_usage catch RunEnded, so
// nothing after the call runs.
void report_and_exit(RunState& run, int code, int index) {
    run.end_code = code;
    run.end_index = index;
    throw RunEnded{};
}

// The text reads "\nerror in line N (code)  message\n", or only "\nno errors\n" on success. `code`
// is kept in the report for failures only; the record is -1.
void make_report(RunState& run, int code, int index) {
    run.report.text[0] = '\0';
    print_text(run, "\n");
    if (index != msg_no_errors) {
        print_text(run, "error in line ");
        print_number(run, run.line);
        print_text(run, " (");
        print_number(run, code);
        print_text(run, ")  ");
    }
    print_text(run, message_table[index]);
    print_text(run, "\n");

    run.report.status = 1;
    if (index == msg_no_errors)
        run.report.status = 0;
    else if (index == msg_usage)
        run.report.status = 2;
    run.report.code = index == msg_no_errors ? 0 : code;
    run.report.line = run.line;
    run.report.record = -1;
}

// The bytes done are noted each time, so "every few megabytes" is measured from this call. A
// nonzero answer from the callback ends the run as stopped.
void report_progress(RunState& run) {
    run.bytes_at_last_progress = run.bytes_done;
    if (run.progress != nullptr && run.progress(run.progress_data, run.frames_done, run.bytes_done) != 0)
        report_and_exit(run, FLIPSET_E_STOPPED, msg_stopped);
}
