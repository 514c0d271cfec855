// Splitting mode: a GIF taken apart into a header GIF, one GIF per image and a control file.
#pragma once

#include "run/run_state.h"

// Writes "_000_.gif", "_001_.gif", ... and "_000_.ctr" into the run's
// directory. Returns when the input's trailer has been read, with the control
// file still open for the normal end to complete.
void split_animation(RunState& run, const char* input_path);
