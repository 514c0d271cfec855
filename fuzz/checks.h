// What the in-memory targets check, over the C API alone (no file system, no
// internals), so that a change of the API is a change here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "flipset.h"

// Aborts with `what` on standard error, so that the fuzzer keeps the input.
void require(bool condition, const char* what);

bool same_report(const flipset_report& a, const flipset_report& b);

// The same records: names, numbers and loop count alike; the lines they
// stood on, the facts and the extensions aside.
bool same_records(const flipset_animation* a, const flipset_animation* b);

// The records as a control text, or "" when they cannot be formatted.
std::string format(const flipset_animation* animation);

// Splits `gif` into `files` in memory, with what any split must tell: its
// status is its report's, and it gives records exactly when it succeeds.
// Returns the status.
int split_checked(const std::uint8_t* gif, std::size_t size, flipset_files* files,
                  flipset_animation** animation, flipset_report& report);

// A new empty set of files.
flipset_files* new_files();

// A set of the three small GIFs that control texts name: a header "h.gif"
// (a 4x2 screen with a global table and no image), a frame "f.gif" (a 2x1
// image on the global table) and "l.gif" (a comment and a transparent
// graphic control before an interlaced image with its own table).
flipset_files* fixed_files();

// Assembles `control` from `files`; the animation, or "" with the report.
std::string assemble(const void* control, std::size_t size, const flipset_files* files,
                     flipset_report& report);

// Assembles records from `files`; the animation, or "" with the report.
std::string assemble(const flipset_animation* animation, const flipset_files* files,
                     flipset_report& report);

// Assembles records from `files` for the report alone: the animation is freed
// unread, as copying it would be much of a run's time.
flipset_report assembles(const flipset_animation* animation, const flipset_files* files);
