// The WebAssembly module: the library's C API and nothing else. Its functions
// are named in the link's export list; this file gives the module a unit of
// its own to link, and pins the layout of the records that the package reads
// straight out of the module's memory.
#include <cstddef>

#include "flipset.h"

static_assert(sizeof(flipset_report) == 172 && offsetof(flipset_report, text) == 12,
              "flipset.mjs reads reports at these offsets");
static_assert(sizeof(flipset_header) == 284 && offsetof(flipset_header, sizex) == 260,
              "flipset.mjs reads headers at these offsets");
static_assert(sizeof(flipset_frame) == 292 && offsetof(flipset_frame, posx) == 260,
              "flipset.mjs reads frames at these offsets");
static_assert(offsetof(flipset_animation, frame_count) == 284 &&
                  offsetof(flipset_animation, frames) == 288,
              "flipset.mjs reads animations at these offsets");
