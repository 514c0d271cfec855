// The control-file reader.
#include "control/control_reader.h"

#include <cstdio>

#include "platform/platform.h"
#include "run/report.h"

namespace {

constexpr int end_of_file_mark = 0x1A;

// One byte of the file as text: a CR directly before an LF is dropped, and
// the byte 0x1A ends the file. The file is opened in binary mode and these
// rules are applied here, so it reads the same on every system.
int read_text_byte(RunState& run) {
    // Once the end has been met the stream is never read again, so nothing
    // behind a 0x1A can reach the reader.
    if (run.control_ended)
        return EOF;
    int ch = get_byte(run.control);
    if (ch == '\r') {
        int next = get_byte(run.control);
        if (next == '\n')
            return next;
        std::ungetc(next, run.control);
    }
    return ch == end_of_file_mark ? EOF : ch;
}

}  // namespace

bool open_control(RunState& run, const char* path) {
    run.control = open_for_reading(run, path);
    if (run.control == nullptr)
        return false;
    std::setvbuf(run.control, run.control_buffer, _IOFBF, sizeof run.control_buffer);
    return true;
}

int read_control_char(RunState& run) {
    int ch = read_text_byte(run);
    if (ch == '\n') {
        run.line += 1;
        return ' ';
    }
    if (ch == ';') {
        do
            ch = read_text_byte(run);
        while (ch != '\n' && ch != EOF);
        // Counted also when the comment runs into the end of the file.
        run.line += 1;
    }
    if (ch == EOF) {
        run.control_ended = true;
        return ' ';
    }
    return ch < ' ' ? ' ' : ch;
}

void read_token(RunState& run, char (&buffer)[max_token_length + 1]) {
    int ch = read_control_char(run);
    // The end is looked at only while blanks are skipped, so a name that runs
    // up to the very end of the file is still read whole.
    while (ch <= ' ') {
        if (run.control_ended) {
            buffer[0] = '\0';
            return;
        }
        ch = read_control_char(run);
    }
    run.token_line = run.line;
    int length = 0;
    for (; ch > ' '; ch = read_control_char(run)) {
        if (length >= max_token_length)
            report_and_exit(run, 29, msg_string_too_long);
        buffer[length++] = static_cast<char>(ch);
    }
    buffer[length] = '\0';
}

std::int32_t read_number(RunState& run) {
    int ch = read_control_char(run);
    while (ch <= ' ') {
        if (run.control_ended)
            report_and_exit(run, 30, msg_unexpected_end);
        ch = read_control_char(run);
    }
    bool negative = ch == '-';
    if (negative)
        ch = read_control_char(run);
    // No length limit and no range check: the value wraps around in 32 bits.
    // Unsigned arithmetic wraps by definition; the same sums in int would not.
    std::uint32_t value = 0;
    for (; ch > ' '; ch = read_control_char(run)) {
        if (ch < '0' || ch > '9')
            report_and_exit(run, 31, msg_bad_number);
        value = value * 10u + static_cast<std::uint32_t>(ch - '0');
    }
    return to_int32(negative ? 0u - value : value);
}
