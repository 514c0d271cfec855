// Splitting mode: a GIF taken apart into a header GIF, one GIF per image and a control file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gif/blocks.h"
#include "run/run_state.h"

// What a split notes for the records beside the files it writes: facts read
// from the block headers, and the extensions it would otherwise drop.
// The records are the control file's as written: reading its text back
// gives the same names and numbers, and took a seventh of a split's time
// under the sanitizers.
struct FrameNote {
    std::string name;
    std::int32_t values[7] = {};  // posx, posy, localcolor, disposal, input, delay, transpar
    int width = -1;
    int height = -1;
    int own_colors = -1;  // 1 when the image had a local colour table
};

struct SplitNotes {
    std::string header_name;
    std::int32_t header[5] = {};  // sizex, sizey, background, ratio, loopcount
    int screen_width = -1;
    int screen_height = -1;
    std::vector<FrameNote> frames;
    std::vector<KeptExtension> extensions;
};

// Writes "_000_.gif", "_001_.gif", ... and "_000_.ctr" into the run's
// directory (with run.looking, only the control file and "_000_.gif"), and
// notes facts and extensions into run.notes unless it is nullptr. Returns when the input's trailer has been read, with the control
// file still open for the normal end to complete.
void split_animation(RunState& run, const char* input_path);
