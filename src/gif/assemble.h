// Assembling mode: an animated GIF from a control file, a header GIF and frame GIFs.
#pragma once

#include "run/run_state.h"

// Writes the animation that the control file describes onto `output_path`.
// Returns when it is complete and in place; every failure ends the run.
void assemble_animation(RunState& run, const char* control_path, const char* output_path);
