// Writing a control file in fixed columns, as the splitter lists an animation.
#pragma once

#include "run/run_state.h"

// The two comment lines that name the columns of the header and frame records.
extern const char* const header_heading;
extern const char* const frame_heading;

// Writes text to the control file being written.
void write_control_text(RunState& run, const char* text);

// Writes one record: its name, then each value (at most seven, a frame
// record's) right-aligned in a field eight characters wide (wider only for
// seven digits or more); the line's end is the caller's.
void write_record(RunState& run, const char* name, const int* values, int count);
