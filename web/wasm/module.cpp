// The WebAssembly module: the library's C API and nothing else. Its functions
// are named in the link's export list; this file gives the module a unit of
// its own to link, and pins the layout of what the package reads and writes
// straight in the module's memory: reports and call options.
#include <cstddef>

#include "flipset.h"

static_assert(sizeof(flipset_report) == 228 && offsetof(flipset_report, text) == 12 &&
                  offsetof(flipset_report, record) == 172 &&
                  offsetof(flipset_report, field) == 176 &&
                  offsetof(flipset_report, dependent) == 192,
              "flipset.mjs reads reports at these offsets");
static_assert(sizeof(flipset_options) == 16 && offsetof(flipset_options, progress) == 4 &&
                  offsetof(flipset_options, progress_data) == 8 &&
                  offsetof(flipset_options, drop_extensions) == 12,
              "flipset.mjs writes options at these offsets");
