// Shared parts of the fuzz targets: the process exit turned into a jump back
// into the harness, a private working folder, and the checks made after every run.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <string>

#include "run/run_state.h"

// Where end_process jumps to, and the status it was given.
extern std::jmp_buf fuzz_exit_point;
extern int fuzz_exit_status;

// Enters a fresh folder of its own (once per process) and sends standard
// output, where the reports go, to /dev/null.
void enter_fuzz_folder();

void write_whole_file(const char* path, const std::uint8_t* data, std::size_t size);
std::string read_whole_file(const char* path);

// Closes what a report leaves open and aborts, so that the fuzzer records the
// input, when a temporary file was left behind.
void after_run(RunState& run);
