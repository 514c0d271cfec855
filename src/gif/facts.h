// Facts of a frame GIF, read from its block headers as the assembler reads
// them, without decoding a picture.
#pragma once

#include "run/run_state.h"

struct GifFacts {
    int screen_width = -1;
    int screen_height = -1;
    int width = -1;  // the first image's
    int height = -1;
    int local_table = -1;  // 1 when the first image has a colour table of its own
    int transparent = -1;  // 1 when a graphic control extension before it marks a transparent colour
};

// Reads the facts of the GIF at `path`; a file that cannot be opened or is
// no GIF ends the run as the assembler would report it, with what was read
// so far in `facts`. A GIF of a screen and no image (a header) leaves its
// image's facts unknown and ends the run normally.
void read_gif_facts(RunState& run, const char* path, GifFacts& facts);
