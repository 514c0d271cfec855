// Shared parts of the fuzz targets: the process exit turned into a jump back
// into the harness, a private working folder, and the checks made after every run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "run/run_state.h"

// Enters a fresh folder of its own (once per process) and sends standard
// output, where the reports go, to /dev/null.
void enter_fuzz_folder();

void write_whole_file(const char* path, const std::uint8_t* data, std::size_t size);
std::string read_whole_file(const char* path);

// Runs `body` and then the normal end, as main does, up to the report that
// ends the run; returns the exit status it ended with. Aborts, so that the
// fuzzer keeps the input, when a stream is left open or a temporary file
// left behind.
int run_to_report(RunState& run, void (*body)(RunState&));
