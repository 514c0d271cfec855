// The one record of a run: its streams, their buffers, the control-file
// position and, at the end, the report. Nothing of a run lives anywhere else,
// so runs on different threads share nothing.
#pragma once

#include <cstddef>
#include <cstdio>

#include "flipset.h"

// The largest colour table: 256 entries of red, green, blue.
constexpr int max_color_table_bytes = 768;

// Longest path kept, terminator included.
constexpr int max_path = 4096;

// Stdio's default buffers make a system call every 4 KiB; these keep the
// number of calls small without holding more than a fixed amount.
constexpr std::size_t gif_buffer_size = 1 << 17;
constexpr std::size_t control_buffer_size = 1 << 16;

// Bytes written in memory: a file of a run in memory while it is written.
struct MemoryBuffer {
    unsigned char* data = nullptr;  // malloc'd, or nullptr while empty
    std::size_t size = 0;
    std::size_t capacity = 0;
    // The set at the end of whose last block `data` lies (see
    // flipset_files::Block), or nullptr when `data` is a malloc'd buffer.
    flipset_files* blocks = nullptr;
};

// Bytes read in memory: what a reader of a run in memory has yet to give.
struct MemoryReader {
    const unsigned char* next = nullptr;
    std::size_t left = 0;
};

// The files of a run in memory (platform/memory/memory_files.h); nullptr for
// a run on the system's files.
struct MemoryRun;
// What a split notes beside its files for the records (gif/split.h), and
// what an assembly from records writes beside the control text's
// (gif/assemble.h); nullptr for the tool's own runs.
struct SplitNotes;
struct AssembleExtras;

// A file being written. Regular files are written under a temporary name in
// their own directory and moved onto their path only once complete, so a
// failed run never leaves a user's file half-written.
struct OutputFile {
    std::FILE* stream = nullptr;    // nullptr when closed
    char path[max_path] = {};       // where the file ends up
    char temp_path[max_path] = {};  // empty when written in place (a device, a FIFO)
    int write_code = 32;            // site code reported when writing it fails
    // The message of that report: "can't write output file", or for a file
    // in memory, where only memory can run out, "not enough memory" (36).
    int write_message = 12;
    bool keep_on_failure = false;   // a split keeps what it wrote; an assembly keeps nothing
    bool write_failed = false;      // a write went wrong: the file must never be moved into place
    // The file being replaced, open for writing (a descriptor or a handle),
    // or -1 for a new file, a device or a FIFO.
    long long original = -1;
    // Set when the replacement cannot keep the replaced file's owner, group,
    // mode or ACL: it is then copied into that file once complete.
    bool commit_in_place = false;
    // Set when opening made the file that a dangling link leads to; it is
    // removed again when the run fails.
    bool created_target = false;
    // Set by the run for a run in memory: the file is then written into
    // `pending`, and joins the run's files when it is committed.
    MemoryRun* memory = nullptr;
    MemoryBuffer pending;
    // For runs in memory, the writer over `pending`, kept open from one file
    // to the next, and from run to run, where the system allows: opening and
    // closing a stream for each frame was much of a small split's time. It is
    // closed with the run's state (close_kept_streams).
    std::FILE* kept_writer = nullptr;
    // An input that the run is still reading, set by a mode just before it
    // finishes the file: placing the file must not write over it.
    std::FILE* still_read = nullptr;
    // Set by finish_output when the file is complete but placing it would
    // write over `still_read`: the stream is closed for writing, the
    // temporary file and the replaced one stay open, and the file is placed
    // only once the run has closed its inputs.
    bool deferred = false;
    char buffer[gif_buffer_size];  // the stream's buffer
};

// Everything a run shares; every function takes it first.
struct RunState {
    std::FILE* control = nullptr;  // the control file being read (assembling)
    OutputFile control_output;     // the control file being written (splitting)
    OutputFile output;             // the GIF being written
    // A complete GIF that waits for the run's inputs to be closed before it
    // is placed (see OutputFile::deferred); its stream has no buffer here.
    OutputFile deferred_output;
    std::FILE* input = nullptr;  // the GIF being read
    // For runs in memory, the reader the last input left, kept for the next
    // where the system allows (as OutputFile::kept_writer), and the bytes it
    // reads, which a reader opened for an input reads through.
    std::FILE* kept_reader = nullptr;
    MemoryReader input_bytes;
    int line = 1;                // control-file line named in reports
    int token_line = 1;          // the line where the last token read starts
    int loop_count = -1;         // a split's input's own loop count; -1 without one
    bool control_ended = false;  // stays set once the reader has met the end
    // How the run ended: the code and message that report_and_exit was given.
    int end_code = 0;
    int end_index = 0;
    // A split on files stops after "_999_.gif", as the tool always has; a
    // split in memory names on ("_1000_.gif", ...).
    bool any_frame_count = false;
    // A look: the split reads and notes everything but writes no frame file.
    bool looking = false;
    SplitNotes* notes = nullptr;
    AssembleExtras* extras = nullptr;
    // The caller's progress callback (nullptr for none), and how far the run
    // has got: frames done, and bytes copied or skipped.
    flipset_progress progress = nullptr;
    void* progress_data = nullptr;
    std::size_t frames_done = 0;
    std::size_t bytes_done = 0;
    std::size_t bytes_at_last_progress = 0;
    // Where relative input names of a control file, and a split's outputs,
    // are found; nullptr for the current directory. The caller's text, alive
    // for the whole run.
    const char* directory = nullptr;
    MemoryRun* memory = nullptr;      // where the files are when it runs in memory
    char joined_path[max_path] = {};  // a name joined to `directory`
    // The colour table a mode works with, kept between reading and writing.
    unsigned char color_table[max_color_table_bytes] = {};
    flipset_report report = {};  // filled in when the run ends
    char input_buffer[gif_buffer_size];
    char control_buffer[control_buffer_size];
};
