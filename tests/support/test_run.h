// Test helpers: temporary folders, files, the built binary, giflib's view of a GIF.
#pragma once

#include <unistd.h>

#include <iosfwd>
#include <regex>
#include <string>
#include <vector>

#include "run/report.h"
#include "api/run.h"
#include "run/run_state.h"
#include "support/gif_bytes.h"

// A fresh folder entered with chdir for the life of the object, because the
// splitter writes fixed names into the current directory.
class TempDir {
   public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const {
        return path_;
    }

   private:
    std::string path_;
    std::string previous_;
};

// A test name made of a case's description: letters and digits, '_' for the rest.
std::string test_name(const char* description);

void write_file(const std::string& path, const Bytes& bytes);
void write_text(const std::string& path, const std::string& text);
Bytes read_file(const std::string& path);
std::string read_text(const std::string& path);
bool file_exists(const std::string& path);
// Names in a folder, without "." and "..", sorted.
std::vector<std::string> folder_entries(const std::string& path = ".");
// Names that look like our temporary files.
std::vector<std::string> temp_files_in(const std::string& path = ".");

struct RunResult {
    int status = -1;  // exit status, or -1 when the process did not exit normally
    std::string out;  // everything written on standard output
    std::string err;  // everything written on standard error
};

struct RunOptions {
    // Run as the unprivileged user "nobody", so that file permissions count
    // even when the tests run as the superuser.
    bool as_nobody = false;
    // Run as this user, group and supplementary groups (only the superuser
    // can; 0 leaves the user as it is).
    unsigned uid = 0;
    unsigned gid = 0;
    std::vector<unsigned> groups;
    // Standard output is opened for appending, as the shell's ">>" does.
    bool stdout_append = false;
    // When not 0, no file may grow beyond this many bytes: a write past it
    // fails as on a full disk.
    long file_size_limit = 0;
    // When set, standard output goes to this file instead of RunResult::out.
    const char* stdout_path = nullptr;
};

// A 2x1 frame GIF with two colours.
Bytes small_frame(int seed);

// A small animation to assemble: "header.gif", two frame GIFs and "anim.ctr"
// listing them, in `folder`. `tail` adds records; `line_end` ends each line.
struct Animation {
    std::string folder = ".";
    std::string tail;
    std::string one = "one.gif";
    std::string two = "two.gif";
    std::string line_end = "\n";
};
void lay_out_animation(const Animation& animation = {});

// Runs a shell command with the superuser's rights: directly when the tests
// run as root, else through "sudo -n". Returns false when it fails or cannot
// be run that way.
bool run_as_root(const std::string& command);

// The metadata and contents of a file, to tell whether a run changed it.
struct FileState {
    bool exists = false;
    unsigned mode = 0, uid = 0, gid = 0;
    unsigned long inode = 0;
    std::string acl;  // the access ACL as its extended attribute holds it; empty without one
    Bytes contents;
    bool operator==(const FileState& other) const;
};
FileState file_state(const std::string& path);
std::ostream& operator<<(std::ostream& os, const FileState& state);

// A run that waits half way: its control file "slow.ctr" is a FIFO (made
// here), so it opens `output` and then waits for records, which the test
// writes into `fifo`, or not. Standard output goes to /dev/null.
struct SlowRun {
    pid_t pid = -1;
    int fifo = -1;
};
SlowRun start_slow_run(const std::string& output);
// Waits, up to `seconds`, until a temporary file is in the current folder;
// whether one is.
bool wait_for_temp_file(int seconds = 5);

// Options that run flipset as an ordinary user: "nobody" when the tests run
// as the superuser, who may write anything.
RunOptions as_ordinary_user();

// Runs the built flipset with these arguments in the current directory.
RunResult run_flipset(const std::vector<std::string>& args, const RunOptions& options = {});

// The report a failure prints.
std::string failure_report(int line, int code, const std::string& message);
extern const std::string no_errors_report;

// Checks that `statement` ends the run `run` with a report of this status
// whose text matches `pattern`.
#define EXPECT_REPORT(statement, wanted_status, pattern)                      \
    do {                                                                      \
        const flipset_report* ended_with = nullptr;                           \
        try {                                                                 \
            statement;                                                        \
        } catch (const RunEnded&) {                                           \
            end_run(run);                                                     \
            ended_with = &run.report;                                         \
        }                                                                     \
        ASSERT_NE(nullptr, ended_with) << "the run did not end";              \
        EXPECT_EQ(wanted_status, ended_with->status);                         \
        EXPECT_TRUE(std::regex_search(ended_with->text, std::regex(pattern))) \
            << "report: " << ended_with->text << "\npattern: " << pattern;    \
    } while (false)

// A RunState whose control stream reads `text`.
RunState run_reading_control(const std::string& text);
// A RunState whose input stream reads `bytes` and whose output goes to a temporary file.
RunState run_over_bytes(const Bytes& bytes);
// Everything written to the output so far.
Bytes output_of(RunState& run);
// Everything written to the control file so far.
std::string control_output_of(RunState& run);

// What giflib makes of a GIF file.
struct DecodedFrame {
    int left = 0, top = 0, width = 0, height = 0;
    bool interlace = false;
    std::vector<int> local_colors;  // 0xRRGGBB, empty without a local table
    bool has_gce = false;
    int disposal = 0, delay = 0, transparent = -1;
    bool user_input = false;
    std::vector<int> pixels;
};
struct DecodedGif {
    bool ok = false;
    std::string error;
    int width = 0, height = 0, background = 0, aspect = 0;
    std::vector<int> global_colors;
    int loop_count = -1;  // -1 without a looping extension
    std::vector<std::string> comments;
    std::vector<std::string> applications;  // identifiers of application extensions but looping
    std::vector<DecodedFrame> frames;
};
DecodedGif decode_gif(const std::string& path);
// The colours of a table as giflib gives them, for comparing with decode_gif.
std::vector<int> colors_of(const Bytes& table);
