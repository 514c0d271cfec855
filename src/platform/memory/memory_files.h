// Runs in memory: a run's folder is a set of named buffers (flipset_files),
// its inputs are byte ranges the caller holds, and its outputs are buffers the
// run grows and hands back.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "flipset.h"
#include "run/run_state.h"

// The names a run in memory opens its own input and output under. A control
// file cannot name them: its names never hold a byte below 33.
constexpr const char* memory_main_input = "\x01input";
constexpr const char* memory_main_output = "\x01output";

// No block: a file whose bytes are its own allocation (or the caller's).
constexpr std::size_t no_block = static_cast<std::size_t>(-1);

// A set of named files in memory. Names are looked up through an index, so
// filling a set of many names takes time in proportion to their number.
struct flipset_files {
    struct Entry {
        std::string name;
        // malloc'd, or within a block; never nullptr, so an empty file has
        // bytes to point at
        unsigned char* data;
        std::size_t size;
        bool lent = false;  // the caller's bytes, read where they are and never freed here
        std::size_t block = no_block;  // the block that holds the bytes
    };
    // A split's files are written one after another into a few large blocks,
    // not each into an allocation of its own: a hundred megabytes in some
    // hundreds of files would otherwise be mapped, faulted in page by page
    // and trimmed file by file, which costs several times the split itself.
    // A block is freed when the last file in it goes.
    struct Block {
        unsigned char* data;  // malloc'd; nullptr once freed
        std::size_t size;
        std::size_t used;   // bytes of committed files, from the start
        std::size_t files;  // entries whose bytes lie in it
    };
    std::vector<Entry> entries;
    // The index: a table of entry numbers plus one (0: an empty slot), each
    // at its name's hash or, linearly, after it; a power of two in size and
    // at most half full. One array for the set, not a node for each name:
    // those were an allocation a frame for a split of many small frames.
    std::vector<std::size_t> slots;
    std::vector<Block> blocks;
    // A file is being written at the end of the last block, where the next
    // one cannot start until it is committed or dropped.
    bool tail_taken = false;
    flipset_files() = default;
    flipset_files(const flipset_files&) = delete;
    flipset_files& operator=(const flipset_files&) = delete;
    ~flipset_files();
};

struct MemoryRun {
    // What memory_main_input reads: the GIF to split, or the control text.
    const unsigned char* main_input = nullptr;
    std::size_t main_input_size = 0;
    // The files the control file's names reach; nullptr for none.
    const flipset_files* inputs = nullptr;
    // Where completed outputs go, each under its name.
    flipset_files* outputs = nullptr;
    // The bytes that memory_main_output is likely to take, reserved when it
    // is opened: growing a buffer of a hundred megabytes step by step costs
    // more in fresh pages than all the copying of the run. 0 for no guess.
    std::size_t main_output_size = 0;
    // For a split: the bytes its GIF outputs are likely to take together,
    // which they are then written into as blocks (flipset_files::Block).
    // 0: each output is an allocation of its own.
    std::size_t split_output_size = 0;
};

// The bytes of all the files in the set, an assembly's likely size.
std::size_t total_size(const flipset_files* files);

// The bytes of the input `path`; false when the run has no such file.
bool find_memory_input(const MemoryRun& memory, const char* path, const unsigned char** data,
                       std::size_t* size);
std::FILE* open_memory_for_reading(const MemoryRun& memory, const char* path);
bool open_memory_output(OutputFile& file, const char* path, int write_code, bool keep_on_failure);
bool finish_memory_output(OutputFile& file, bool commit);

// The file `name`, or nullptr.
flipset_files::Entry* find_entry(const flipset_files* files, const char* name);
// Puts `data` (`size` bytes) into the set under `name`, replacing a file of
// that name: malloc'd and owned from now on, or, when `lent`, the caller's,
// or lying in the set's block `block`. False when out of memory, with `data`
// freed unless lent or in a block.
bool put_entry(flipset_files* files, const char* name, unsigned char* data, std::size_t size,
               bool lent = false, std::size_t block = no_block);
// Removes entry `index` (its bytes are the caller's, or let go of before);
// the last entry takes its place.
void remove_entry(flipset_files* files, std::size_t index);

// Takes the bytes of the file `name` out of the set, for the caller to own
// (freed with std::free); nullptr, with *size 0, when there is none.
unsigned char* take_memory_file(flipset_files* files, const char* name, std::size_t* size);
