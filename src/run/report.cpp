// Reports and the end of a run.
#include "run/report.h"

#include <cstdint>
#include <cstdio>
#include <initializer_list>

#include "run/output_file.h"

namespace {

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
};

}  // namespace

const char* message_text(int index) {
    return message_table[index];
}

int decimal_digits(std::uint32_t magnitude, char (&digits)[10]) {
    char reversed[10];
    int count = 0;
    do {
        reversed[count++] = static_cast<char>('0' + magnitude % 10u);
        magnitude /= 10u;
    } while (magnitude != 0u);
    for (int i = 0; i < count; ++i)
        digits[i] = reversed[count - 1 - i];
    return count;
}

void print_text(const char* text) {
    for (; *text != '\0'; ++text)
        std::putchar(static_cast<unsigned char>(*text));
}

void print_number(int value) {
    // The magnitude is taken in unsigned arithmetic: -INT_MIN does not fit an int.
    std::uint32_t magnitude = static_cast<std::uint32_t>(value);
    if (value < 0) {
        std::putchar('-');
        magnitude = 0u - magnitude;
    }
    char digits[10];
    int count = decimal_digits(magnitude, digits);
    for (int i = 0; i < count; ++i)
        std::putchar(digits[i]);
}

void report_and_exit(RunState& run, int code, int index) {
    if (run.control != nullptr) {
        std::fclose(run.control);
        run.control = nullptr;
    }
    // The outputs are finished before anything is printed: at the normal end a
    // file that cannot be completed is a failure of its own, and it must be
    // the one report. After another failure that failure stays the report.
    bool normal_end = index == msg_no_errors;
    for (OutputFile* file : {&run.control_output, &run.output}) {
        if (file->stream == nullptr)
            continue;
        int write_code = file->write_code;
        bool commit = normal_end || file->keep_on_failure;
        if (!finish_output(*file, commit) && normal_end) {
            code = write_code;
            index = msg_cannot_write;
            normal_end = false;
        }
    }

    std::putchar('\n');
    if (index != msg_no_errors) {
        print_text("error in line ");
        print_number(run.line);
        print_text(" (");
        print_number(code);
        print_text(")  ");
    }
    print_text(message_table[index]);
    std::putchar('\n');

    int status = 1;
    if (index == msg_no_errors)
        status = 0;
    else if (index == msg_usage)
        status = 2;
    // A report that could not be delivered must not pass for success.
    if (std::fflush(stdout) != 0 && status == 0)
        status = 1;
    end_process(status);
}
