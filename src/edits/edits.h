// The edits people make on an animation's records. Frames' files are named,
// not copied: an edit that repeats a frame names its file twice. Each edit
// leaves the records as they were when it refuses, and fills in the report:
// how many frames that draw over the picture before them now follow another
// one (report.dependent), and the first of them (report.record).
#pragma once

#include <cstddef>

#include "flipset.h"
#include "records/animation.h"

// A selection: one byte per frame, non-zero for a selected frame; nullptr
// selects every frame.
using Selection = const unsigned char*;

bool edit_retime(flipset_animation& animation, Selection selection, double factor, bool allow_fast,
            flipset_report& report);
bool edit_set_rate(flipset_animation& animation, Selection selection, double fps, bool allow_fast,
              flipset_report& report);
bool edit_set_delay(flipset_animation& animation, Selection selection, long delay,
               flipset_report& report);
bool edit_reverse(flipset_animation& animation, Selection selection, flipset_report& report);
bool edit_keep(flipset_animation& animation, Selection selection, bool keep_selected, bool keep_time,
          flipset_report& report);
bool edit_ping_pong(flipset_animation& animation, flipset_report& report);
bool edit_duplicate(flipset_animation& animation, Selection selection, flipset_report& report);
bool edit_move(flipset_animation& animation, Selection selection, std::size_t to,
          flipset_report& report);
bool edit_remove_repeats(flipset_animation& animation, const flipset_files& files,
                    flipset_report& report);
bool edit_insert(flipset_animation& animation, flipset_files& files, std::size_t at,
            const flipset_animation& other, const flipset_files& other_files, int place,
            flipset_report& report);
