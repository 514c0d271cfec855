// The seam between the core and where its files are: opening files, outputs
// that appear only when complete, fast byte access, and the command line's
// clean-up on interruption. Each system has its own side of it (posix/,
// windows/), and runs in memory have theirs (memory/), where a run's folder is
// a set of named buffers; the core above knows none of them.
#pragma once

#include <cstddef>
#include <cstdio>

#include "run/run_state.h"

#if !defined(_WIN32)
#include <signal.h>
#endif

// Opens a file for reading in binary mode, or returns nullptr: from the
// run's set of files when it runs in memory, from the system otherwise.
std::FILE* open_for_reading(RunState& run, const char* path);

// Opens the GIF a mode reads, as open_for_reading does, buffered in
// run.input_buffer. In memory the reader the last input left is used again
// where the system allows: a stream made and set up for each frame was much
// of the time of assembling small frames. close_input_stream closes it, or
// keeps it for the next.
std::FILE* open_input_stream(RunState& run, const char* path);
void close_input_stream(RunState& run, std::FILE* stream);

// Closes the streams that runs in memory kept (RunState::kept_reader,
// OutputFile::kept_writer), before the state goes.
void close_kept_streams(RunState& run);

// Opens `file` for writing onto `path`, in memory when the file belongs to a
// run in memory (file.memory), on the system otherwise; see open_file_output.
bool open_output(OutputFile& file, const char* path, int write_code, bool keep_on_failure);

// Flushes and closes the file, then moves it onto its path when `commit` is
// set and nothing has failed; otherwise the temporary file is removed and
// whatever was at the path stays. Returns false when the file could not be
// completed (a failed write, flush, close or rename). When placing the
// complete file would write over `file.still_read`, it is not placed yet:
// `file.deferred` is set and a later call, once that input is closed, places
// it (files on the system only: one in memory never writes over an input).
bool finish_output(OutputFile& file, bool commit);

// The system's side (posix/, windows/):
// Opens a file for reading in binary mode, or returns nullptr. A folder is
// refused: it opens, but reading it fails at once, which would pass for an
// empty file.
std::FILE* open_file_for_reading(const char* path);
// Opens `file` for writing onto `path` with the stream buffered in
// file.buffer. A regular file (existing or new) is written under a temporary
// name beside it; an existing device or FIFO, or a path naming a descriptor
// already open, is written in place; a symbolic link is followed where the
// system would follow it, so the file it points to is replaced and the link
// stays. An existing file that may not be written is refused, as opening it
// in place would be. Returns false, with nothing created, when the file
// cannot be opened.
bool open_file_output(OutputFile& file, const char* path, int write_code, bool keep_on_failure);
bool finish_file_output(OutputFile& file, bool commit);

// Streams over memory, which each system makes its own way: a reader over
// `size` bytes at `data`, which must stay as they are until it is closed, and
// a writer that appends to `buffer`. close_memory_writer closes the writer
// and returns whether every byte written is in the buffer.
std::FILE* open_memory_reader(const unsigned char* data, std::size_t size);
// A reader over the bytes that `bytes` holds, which the caller keeps while
// the reader is open; reuse_memory_reader points it at other bytes, with
// nothing of the last left to read, as if it were opened anew. False where
// a system's reader cannot be used so; the caller then closes it.
std::FILE* open_memory_reader(MemoryReader& bytes);
bool reuse_memory_reader(std::FILE* stream, MemoryReader& bytes, const unsigned char* data,
                         std::size_t size);
std::FILE* open_memory_writer(MemoryBuffer& buffer);
bool close_memory_writer(std::FILE* stream, MemoryBuffer& buffer);
// Makes a memory writer's bytes all reach `buffer` and leaves it open for a
// next file, which goes into whatever that same buffer then is. False where
// a system's writer cannot be kept so, or the writer has failed; the caller
// then closes it.
bool keep_memory_writer(std::FILE* stream, MemoryBuffer& buffer);
// Tells the system that a large buffer is about to be filled from start to
// end, its first `fill` bytes surely, where it can take that to fill it
// faster: in larger pages, and with those pages made at once rather than
// one fault at a time.
void advise_large_buffer(void* data, std::size_t size, std::size_t fill);

// The parts of an output that both sides share (output_file.cpp):
// Writes `size` bytes; on failure marks the file as failed and returns false.
bool write_output(OutputFile& file, const void* data, std::size_t size);
// Sets a file up afresh before it is opened: closed, nothing failed, no
// temporary name, nothing replaced. Whether it belongs to a run in memory
// stays as the run set it.
void reset_output(OutputFile& file, int write_code, bool keep_on_failure);
// Appends to a buffer, which grows as needed; false when out of memory.
bool append_to_buffer(MemoryBuffer& buffer, const void* data, std::size_t size);

// Moves an open or deferred file from one OutputFile to another (all but the
// buffer, which a deferred file no longer uses), leaving `from` closed.
void move_output(OutputFile& to, OutputFile& from);

// Whether `path` is absolute, so that it is not joined to a run's directory.
bool is_absolute_path(const char* path);
// `name` as the run opens it: joined to the run's directory unless it is
// absolute or there is none. Valid until the next call.
const char* in_directory(RunState& run, const char* name);

// For the command line only (a library leaves a program's signals and
// streams alone): makes an interruption remove the temporary files of `run`'s
// open outputs before the process ends as it would have, makes a write past a
// size limit or into a pipe without a reader fail like any other write, and
// makes standard output take the report's bytes as they are. The arguments
// become UTF-8 where the system hands them over otherwise.
void set_up_command_line(RunState& run, int& argc, char**& argv);

// A library call must neither end nor change its caller. Writing a file can
// make the system send the writing thread a signal whose default action ends
// the process: SIGXFSZ past a file size limit, SIGPIPE into a pipe without a
// reader. For the length of a call they are held back on the calling thread,
// so the write fails and is reported; one that the call itself made pending
// is then taken away, and the thread's signal mask is put back as it was.
// The handlers are never touched. Windows sends no such signal.
#if defined(_WIN32)
struct CallerSignals {};
inline void hold_caller_signals(CallerSignals&) {}
inline void restore_caller_signals(const CallerSignals&) {}
#else
struct CallerSignals {
    sigset_t mask;              // the thread's mask before the call
    bool size_pending = false;  // SIGXFSZ was pending before the call
    bool pipe_pending = false;  // SIGPIPE was pending before the call
};
void hold_caller_signals(CallerSignals& held);
void restore_caller_signals(const CallerSignals& held);
#endif

// A run's state is too large to set up afresh for every small call: each
// thread keeps the state of its last call for its next one, and the system
// frees it when the thread ends. take_thread_state hands over the kept state
// (nullptr for none) and leaves the thread without one, so a call made from
// inside another (a progress callback) gets a state of its own.
// keep_thread_state returns false when the thread cannot keep `state`, or
// keeps one already; the caller then frees it. `free_state` frees a state the thread still keeps
// when it ends. Neither allocates, and neither can end the process.
void* take_thread_state();
bool keep_thread_state(void* state, void (*free_state)(void*));

// Byte and block access without the stream lock: a run's streams belong to
// one thread, and taking the lock was a fifth of a small split's time.
#if defined(_WIN32)
inline int get_byte(std::FILE* stream) {
    return _getc_nolock(stream);
}
inline int put_byte(int value, std::FILE* stream) {
    return _putc_nolock(value, stream);
}
// MinGW-w64's headers for the old C runtime declare no block functions
// without the lock.
inline std::size_t read_block(void* buffer, std::size_t size, std::FILE* stream) {
    return std::fread(buffer, 1, size, stream);
}
inline std::size_t write_block(const void* data, std::size_t size, std::FILE* stream) {
    return std::fwrite(data, 1, size, stream);
}
#else
inline int get_byte(std::FILE* stream) {
    return getc_unlocked(stream);
}
inline int put_byte(int value, std::FILE* stream) {
    return putc_unlocked(value, stream);
}
#if defined(__GLIBC__)
inline std::size_t read_block(void* buffer, std::size_t size, std::FILE* stream) {
    return fread_unlocked(buffer, 1, size, stream);
}
inline std::size_t write_block(const void* data, std::size_t size, std::FILE* stream) {
    return fwrite_unlocked(data, 1, size, stream);
}
#else
inline std::size_t read_block(void* buffer, std::size_t size, std::FILE* stream) {
    return std::fread(buffer, 1, size, stream);
}
inline std::size_t write_block(const void* data, std::size_t size, std::FILE* stream) {
    return std::fwrite(data, 1, size, stream);
}
#endif
#endif
