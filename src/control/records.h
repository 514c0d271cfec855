// The control file as records: read with the reader the assembler uses, in
// the order it reads them, and written in the columns a split writes.
#pragma once

#include "flipset.h"
#include "run/run_state.h"

// Reads the header record and every frame record of the control file open
// as run.control into `animation`, whose frames it grows with std::realloc
// (it must start empty). A failure is reported as the assembler reports it.
void read_records(RunState& run, flipset_animation& animation);

// Whether a control file can hold `name`, a record's name field, as one name
// token.
bool is_control_name(const char* name);

// Writes the two headings and every record onto run.control_output.
void write_records(RunState& run, const flipset_animation& animation);
