// Assembling mode: an animated GIF from a control file, a header GIF and frame GIFs.
#pragma once

#include <vector>

#include "gif/blocks.h"
#include "run/run_state.h"

// What an assembly from records writes beyond the control text: no looping
// extension for an animation that plays once, and the extensions the records
// keep, each before the frame it names (in their order; those placed at or
// past the frame count behind the last frame).
struct AssembleExtras {
    bool play_once = false;
    const std::vector<KeptExtension>* extensions = nullptr;
};

// Writes the animation that the control file describes onto `output_path`.
// Returns when it is complete and in place; every failure ends the run.
void assemble_animation(RunState& run, const char* control_path, const char* output_path);
