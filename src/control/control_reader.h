// Reading the control file: tokens separated by blanks, ';' comments, line counting.
#pragma once

#include <cstdint>

#include "run/run_state.h"

// A name token holds at most this many characters; the buffer has one more
// for the terminator.
constexpr int max_token_length = 256;

// Opens the control file for reading, or returns false.
bool open_control(RunState& run, const char* path);

// The next character with comments and blanks folded: a value above 32 is a
// token character, 32 stands for any blank, the end of the file included.
int read_control_char(RunState& run);

// Reads the next name token into `buffer`; the empty text once the file has
// ended. run.token_line gets the line where it starts.
void read_token(RunState& run, char (&buffer)[max_token_length + 1]);

// Reads the next number token. Numbers wrap around in 32 bits.
std::int32_t read_number(RunState& run);
