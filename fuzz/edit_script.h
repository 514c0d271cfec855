// The edit scripts of the edits' fuzz targets: four bytes a step (what to
// do, two arguments and a selection of frames), applied through the C API.
#pragma once

#include <cstddef>
#include <cstdint>

#include "flipset.h"

struct Step {
    std::uint8_t edit, a, b, select;
};

// Applies one step to `animation` (whose files are `files`); `other` and its
// files are what an insert inserts. Returns the edit's status.
int apply(const Step& step, flipset_animation* animation, flipset_files* files,
          const flipset_animation* other, const flipset_files* other_files);

// Whether a step is left out as one that would only make the runs slow:
// edits that double the frames (or add another's) on more than
// `most_frames`, a few times over, and inserts of `other` that make a screen
// of more than `most_cleared` pixels, whose clearing frame is kilobytes to
// megabytes of codes (the edits' tests decode clearing frames of the
// largest screens).
bool too_slow(const Step& step, const flipset_animation* animation,
              const flipset_animation* other, std::size_t most_frames, long most_cleared);

// Whether the step inserts another animation.
bool inserts(const Step& step);

// Copies every file of `from` into `to`.
bool copy_files(const flipset_files* from, flipset_files* to);
