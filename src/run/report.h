// The one way a run ends: the files closed, and a report handed back.
#pragma once

#include <cstdint>

#include "flipset.h"
#include "run/run_state.h"

// Indexes into the message table.
enum Message {
    msg_no_errors = 0,
    msg_usage = 1,
    msg_cannot_open_control = 2,
    msg_cannot_open_output = 3,
    msg_cannot_open_input = 4,
    msg_not_gif = 5,
    msg_no_global_table = 6,
    msg_too_many_pictures = 7,
    msg_unknown_tag = 8,
    msg_string_too_long = 9,
    msg_unexpected_end = 10,
    msg_bad_number = 11,
    msg_cannot_write = 12,
    msg_no_memory = 13,
    msg_stopped = 14,
    msg_out_of_range = 15,
    msg_bad_name = 16,
    msg_bad_edit = 17,
};

// The code of a run that could not get the memory it needs.
constexpr int no_memory_code = FLIPSET_OUT_OF_MEMORY;

const char* message_text(int index);

// Writes the decimal digits of `magnitude`, most significant first, and
// returns how many there are (at least one: zero is "0").
int decimal_digits(std::uint32_t magnitude, char (&digits)[10]);

// The 32 bits as a two's complement number: numbers that wrap around in 32
// bits, as the control reader's do, are summed unsigned and read back so.
std::int32_t to_int32(std::uint32_t bits);

// Append to the run's report text, which is cut short rather than overrun.
void print_text(RunState& run, const char* text);
void print_number(RunState& run, int value);

// Thrown by report_and_exit to end a run; caught where the run was started,
// which closes what is still open and makes the report (api/run.h).
struct RunEnded {};

// Ends the run with the report (code, message index): unwinds to where the
// run was started, which closes its files and hands back the report.
[[noreturn]] void report_and_exit(RunState& run, int code, int index);

// Fills in run.report for (code, index): the text exactly as the tool
// prints it, and the status: 0 after "no errors", 2 after the usage report,
// 1 after a failure.
void make_report(RunState& run, int code, int index);

// Ends a run in memory when the caller's progress callback asks it to stop;
// called after each frame and every few megabytes within one.
void report_progress(RunState& run);
