// What the C API's calls on records and sets hand back: one report for
// every call, which the caller may leave out (NULL).
#pragma once

#include "flipset.h"
#include "records/animation.h"

// Arguments that do not fit (code 40): returns FLIPSET_FAILED.
int refuse_call(flipset_report* report, const char* why);
// Out of memory (code 36): returns FLIPSET_FAILED.
int no_memory_call(flipset_report* report);
// A refused record (codes 38 and 39), as refuse_record says.
int refuse_record_call(flipset_report* report, int code, std::size_t record, const char* field,
                       const char* why);
// "no errors": returns FLIPSET_OK.
int call_done(flipset_report* report);
