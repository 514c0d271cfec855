// Opening files: outputs that appear only when complete, and inputs.
#pragma once

#include <cstdio>

#include "run/run_state.h"

// Opens a file for reading in binary mode, or returns nullptr. A folder is
// refused: it opens, but reading it fails at once, which would pass for an
// empty file.
std::FILE* open_for_reading(const char* path);

// Opens `file` for writing onto `path`. A regular file (existing or new) is
// written under a temporary name beside it; an existing device or FIFO is
// written in place; a symbolic link is followed, so the file it points to is
// replaced and the link stays. An existing file that may not be written is
// refused, as opening it in place would be. Returns false, with nothing
// created, when the file cannot be opened.
bool open_output(OutputFile& file, const char* path, int write_code, bool keep_on_failure);

// Makes an interrupt or a termination signal remove the temporary files of
// the run's open outputs before the process ends as the signal would end it.
void remove_temp_files_on_signal(RunState& run);

// Writes `size` bytes; on failure marks the file as failed and returns false.
bool write_output(OutputFile& file, const void* data, std::size_t size);

// Flushes and closes the file, then moves it onto its path when `commit` is
// set and nothing has failed; otherwise the temporary file is removed and
// whatever was at the path stays. Returns false when the file could not be
// completed (a failed write, flush, close or rename).
bool finish_output(OutputFile& file, bool commit);
