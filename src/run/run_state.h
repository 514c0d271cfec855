// The one record of a run: the three streams and the control-file position.
#pragma once

#include <climits>
#include <cstdio>

// A file being written. Regular files are written under a temporary name in
// their own directory and moved onto their path only once complete, so a
// failed run never leaves a user's file half-written.
struct OutputFile {
    std::FILE* stream = nullptr;    // nullptr when closed
    char path[PATH_MAX] = {};       // where the file ends up
    char temp_path[PATH_MAX] = {};  // empty when written in place (a device, a FIFO)
    int write_code = 32;            // site code reported when writing it fails
    bool keep_on_failure = false;   // a split keeps what it wrote; an assembly keeps nothing
    bool write_failed = false;      // a write went wrong: the file must never be moved into place
    // The file being replaced, open for writing, or -1 for a new file, a
    // device or a FIFO.
    int original = -1;
    // Set when the replacement cannot keep the replaced file's owner, group,
    // mode or ACL: it is then copied into that file once complete.
    bool commit_in_place = false;
    // Set when opening made the file that a dangling link leads to; it is
    // removed again when the run fails.
    bool created_target = false;
};

// Everything a run shares. One exists per process; every function takes it first.
struct RunState {
    std::FILE* control = nullptr;  // the control file being read (assembling)
    OutputFile control_output;     // the control file being written (splitting)
    OutputFile output;             // the GIF being written
    std::FILE* input = nullptr;    // the GIF being read
    int line = 1;                  // control-file line named in reports
    bool control_ended = false;    // stays set once the reader has met the end
};
