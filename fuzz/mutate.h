// Mutations that know the shapes of the inputs: a GIF edited block by block,
// a control text record by record, and a set of files made of both. Random
// bytes rarely get past a GIF's screen descriptor or a record's first number;
// these keep most of an input well formed and change one thing in it, so the
// fuzzer reaches the states deep in a run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// One mutation of the GIF in data[0, size) into at most max_size bytes;
// returns the new size. `seed` makes it repeatable.
std::size_t mutate_gif(std::uint8_t* data, std::size_t size, std::size_t max_size,
                       unsigned seed);

// One mutation of the control text in data[0, size).
std::size_t mutate_control(std::uint8_t* data, std::size_t size, std::size_t max_size,
                           unsigned seed);

// A control text and the GIFs it may name, as one input: the parts stand
// between separators, the first is the control text and the others are the
// files named by part_names, in that order.
extern const char* const part_names[];
extern const std::size_t part_name_count;
extern const char part_separator[];
std::vector<Bytes> split_parts(const std::uint8_t* data, std::size_t size);
Bytes join_parts(const std::vector<Bytes>& parts);

// One mutation of one part: the control text as text, a file as a GIF.
std::size_t mutate_parts(std::uint8_t* data, std::size_t size, std::size_t max_size,
                         unsigned seed);

// An edit script (bytes) and a GIF as the two parts of one input: one
// mutation of either.
std::size_t mutate_script_and_gif(std::uint8_t* data, std::size_t size, std::size_t max_size,
                                  unsigned seed);
