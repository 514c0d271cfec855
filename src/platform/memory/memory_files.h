// Runs in memory: a run's folder is a set of named buffers (flipset_files),
// its inputs are byte ranges the caller holds, and its outputs are buffers the
// run grows and hands back.
#pragma once

#include <cstddef>

#include "flipset.h"
#include "run/run_state.h"

// The names a run in memory opens its own input and output under. A control
// file cannot name them: its names never hold a byte below 33.
constexpr const char* memory_main_input = "\x01input";
constexpr const char* memory_main_output = "\x01output";

struct MemoryRun {
    // What memory_main_input reads: the GIF to split, or the control text.
    const unsigned char* main_input = nullptr;
    std::size_t main_input_size = 0;
    // The files the control file's names reach; nullptr for none.
    const flipset_files* inputs = nullptr;
    // Where completed outputs go, each under its name.
    flipset_files* outputs = nullptr;
};

std::FILE* open_memory_for_reading(const MemoryRun& memory, const char* path);
bool open_memory_output(OutputFile& file, const char* path, int write_code, bool keep_on_failure);
bool finish_memory_output(OutputFile& file, bool commit);

// Takes the bytes of the file `name` out of the set, for the caller to own
// (freed with std::free); nullptr, with *size 0, when there is none.
unsigned char* take_memory_file(flipset_files* files, const char* name, std::size_t* size);
