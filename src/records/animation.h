// The animation as records: what a control file says (its header and frame
// records, with the numbers exactly as the reader reads them), and beside it
// what a control file cannot say: the loop count "play once", the extensions
// a GIF carried, and facts read from the block headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "flipset.h"
#include "gif/blocks.h"
#include "gif/split.h"
#include "run/run_state.h"

struct FrameRecord {
    std::string filename;
    std::int32_t posx = 0, posy = 0, localcolor = 0, disposal = 0, input = 0, delay = 0,
                 transpar = 0;
    int line = 0;
    // Facts; -1 while unknown.
    int width = -1;
    int height = -1;
    int own_colors = -1;
    int gif_transparent = -1;  // the frame GIF marks a transparent colour of its own
};

struct flipset_animation {
    std::string filename;  // the header GIF
    std::int32_t sizex = 0, sizey = 0, background = 0, ratio = 0;
    long loopcount = 0;  // FLIPSET_PLAY_ONCE: no looping extension
    int line = 0;
    int screen_width = -1;  // the header GIF's own screen; -1 while unknown
    int screen_height = -1;
    std::vector<FrameRecord> frames;
    // In the order they are written: by place, and in their order at one place.
    std::vector<KeptExtension> extensions;
    // The frames' dependencies as last worked out (dependencies()), kept for
    // callers that ask frame by frame; any change of the records clears it.
    mutable std::vector<int> depends;
    mutable bool depends_known = false;
};

// Reads the header record and every frame record of the control file open
// as run.control. A failure is reported as the assembler reports it. A
// loop count is kept as the 16 bits the assembler writes of it.
void read_records(RunState& run, flipset_animation& animation);

// Writes the two headings and every record onto run.control_output; a loop
// count of "play once" is written as 0, as a split lists any input.
void write_records(RunState& run, const flipset_animation& animation);

// Whether a control file can hold `name` as one name token.
bool is_control_name(const std::string& name);

// The records of a split from what it noted: its control text's records,
// and what the text cannot say (loop count, extensions, facts).
void take_notes(flipset_animation& animation, int loop_count, SplitNotes& notes);

// The screen the frames are drawn on: the header's size, or the header GIF's
// own where the header keeps it; -1 while unknown.
int screen_width(const flipset_animation& animation);
int screen_height(const flipset_animation& animation);

// Whether frame `index` draws over what the frames before it left: it does
// not cover the screen, or it is transparent, and the screen is not blank
// when it is drawn. -1 while the facts needed are unknown.
std::vector<int> dependencies(const flipset_animation& animation);
// Whether a frame does not cover the screen or lets what is under it show.
bool frame_is_partial(const flipset_animation& animation, const FrameRecord& frame);

// The first value a GIF cannot hold as the records say it, as a report of
// code 38 or 39 naming the record and the field; true when all fit.
bool check_records(const flipset_animation& animation, flipset_report& report);
// A refused record: fills in `report` (code 38 or 39) naming `record` (0 the
// header, 1 the first frame) and `field`.
void refuse_record(flipset_report& report, int code, std::size_t record, const char* field,
                   const char* why);
// An edit or a call whose arguments do not fit (code 40).
void refuse_edit(flipset_report& report, const char* why);
// The report of a call that did what it was asked.
void report_done(flipset_report& report);
