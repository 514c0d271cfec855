// Shared parts of the fuzz targets: a private working folder, and the checks
// made after every run.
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

// Aborts, so that the fuzzer keeps the input, when a run has left a
// temporary file behind.
void check_no_temp_files();

// Runs `body` and then the normal end, as a run does, up to its report;
// returns the report's status. For targets that drive parts of a run
// directly; the modes are fuzzed through the library's API.
int run_to_report(RunState& run, void (*body)(RunState&));
