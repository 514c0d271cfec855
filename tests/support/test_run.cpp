/*
 * Test harness for the flipset program. TempDir gives each test a scratch folder and makes it the
 * working folder, so relative names such as slow.ctr land inside it. run_flipset starts the binary
 * as a child process and collects its stdout, stderr and exit status; it can switch the user,
 * limit file size or redirect output. RunState helpers instead run in-process over tmpfile streams
 * and read the output back with everything_in. decode_gif reads a GIF back through giflib into
 * DecodedGif and DecodedFrame values, so tests compare plain fields and FileState snapshots.
 */
#include "support/test_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <gif_lib.h>
#include <grp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sstream>

#include "gtest/gtest.h"

// Remembers the current folder and then chdirs into a fresh mkdtemp folder under TMPDIR, or /tmp
// when TMPDIR is unset. Failures are recorded with ADD_FAILURE, but construction goes on.
TempDir::TempDir() {
    char here[PATH_MAX];
    if (getcwd(here, sizeof here) != nullptr)
        previous_ = here;
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/flipset-test-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr)
        ADD_FAILURE() << "mkdtemp failed";
    path_ = name.data();
    if (chdir(path_.c_str()) != 0)
        ADD_FAILURE() << "chdir failed";
}

TempDir::~TempDir() {
    // Leaves the folder first, so the process no longer stands in the tree it is about to delete.
    if (chdir(previous_.c_str()) != 0)
        ADD_FAILURE() << "chdir back failed";
    // Folders made read-only by a test are opened up again first; files a
    // test gave to another owner cannot be changed, but can be removed.
    std::string command = "chmod -R u+rwx '" + path_ + "' 2>/dev/null; rm -rf '" + path_ + "'";
    if (std::system(command.c_str()) != 0)
        ADD_FAILURE() << "could not remove " << path_;
}

// Every character that is not a letter or digit becomes '_', e.g. "a b-c" gives "a_b_c".
std::string test_name(const char* description) {
    std::string name = description;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
}

void write_file(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // ASSERT_TRUE in a void helper returns only from write_file, so the calling test continues
    // after a failed write.
    ASSERT_TRUE(out.good()) << path;
}

void write_text(const std::string& path, const std::string& text) {
    write_file(path, text_bytes(text));
}

Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields an empty vector.
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string read_text(const std::string& path) {
    Bytes bytes = read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

bool file_exists(const std::string& path) {
    struct stat info;
    // lstat, so a dangling symbolic link still counts as existing.
    return lstat(path.c_str(), &info) == 0;
}

// The names are sorted so tests can compare lists exactly. A folder that cannot be opened gives an
// empty list.
std::vector<std::string> folder_entries(const std::string& path) {
    std::vector<std::string> names;
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr)
        return names;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> temp_files_in(const std::string& path) {
    std::vector<std::string> temps;
    for (const std::string& name : folder_entries(path))
        if (name[0] == '.' && name.find(".flipset-") != std::string::npos)
            temps.push_back(name);
    return temps;
}

namespace {

// Another user may not be able to enter the folders above the build (a home
// folder of mode 0700), so runs as that user start a copy of the binary kept
// in a folder that anyone may enter. Made once per test process, removed at
// its exit.
std::string shared_binary_folder;

void remove_shared_binary() {
    std::string command = "rm -rf '" + shared_binary_folder + "'";
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "could not remove %s\n", shared_binary_folder.c_str());
}

// The copy is made on the first successful call and cached in `binary`. If the folder cannot be
// made, `binary` stays empty, so a later call tries again, and this call falls back to
// FLIPSET_BINARY.
const char* binary_for_others() {
    static std::string binary;
    if (!binary.empty())
        return binary.c_str();
    char folder[] = "/tmp/flipset-bin-XXXXXX";
    if (mkdtemp(folder) == nullptr || chmod(folder, 0755) != 0) {
        ADD_FAILURE() << "cannot make a folder for the shared binary";
        return FLIPSET_BINARY;
    }
    shared_binary_folder = folder;
    std::atexit(remove_shared_binary);
    std::string copy = shared_binary_folder + "/flipset";
    write_file(copy, read_file(FLIPSET_BINARY));
    if (chmod(copy.c_str(), 0755) != 0)
        ADD_FAILURE() << "cannot make " << copy << " executable";
    binary = copy;
    return binary.c_str();
}

}  // namespace

RunResult run_flipset(const std::vector<std::string>& args, const RunOptions& options) {
    RunResult result;
    // FLIPSET_UNDER_TEST names another program to test with the same cases:
    // the WebAssembly build's command line.
    const char* under_test = std::getenv("FLIPSET_UNDER_TEST");
    // Order of choice: a non-empty FLIPSET_UNDER_TEST, then the shared copy when the run switches
    // user, otherwise the build's binary.
    const char* binary = under_test != nullptr && *under_test != '\0' ? under_test
                         : options.as_nobody || options.uid != 0      ? binary_for_others()
                                                                      : FLIPSET_BINARY;
    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) {
        ADD_FAILURE() << "pipe failed";
        return result;
    }
    pid_t pid = fork();
    if (pid == 0) {
        // A stdout_path file is opened without O_CREAT, so it must already exist. Without
        // stdout_append, writing starts at offset 0 over the old bytes, with no truncation.
        int out =
            options.stdout_path == nullptr
                ? out_pipe[1]
                : open(options.stdout_path, O_WRONLY | (options.stdout_append ? O_APPEND : 0));
        dup2(out, STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        close(out_pipe[0]);
        close(err_pipe[0]);
        if (options.file_size_limit > 0) {
            // Soft and hard limits are both set, so the child cannot raise its own limit.
            rlimit limit = {static_cast<rlim_t>(options.file_size_limit),
                            static_cast<rlim_t>(options.file_size_limit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        // The superuser's supplementary groups go too, or "nobody" would
        // keep the access of group root.
        if (options.as_nobody &&
            (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            _exit(126);
        // Groups, then gid, then uid: once setuid drops root, the other two calls would fail. A
        // failed switch exits with 126 and a failed execv with 127, and both show up in
        // result.status.
        if (options.uid != 0) {
            std::vector<gid_t> groups(options.groups.begin(), options.groups.end());
            if (setgroups(groups.size(), groups.data()) != 0 || setgid(options.gid) != 0 ||
                setuid(options.uid) != 0)
                _exit(126);
        }
        std::vector<char*> argv;
        // argv[0] is the path actually executed.
        argv.push_back(const_cast<char*>(binary));
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(binary, argv.data());
        _exit(127);
    }
    // The parent must close its write ends, or read would never return 0 and the loop would not
    // end after the child exits.
    close(out_pipe[1]);
    close(err_pipe[1]);
    // Both pipes are drained together, so a full one cannot stall the child.
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_count = 2;
    while (open_count > 0) {
        if (poll(fds, 2, -1) < 0)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[4096];
            ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            // A return of 0 (end of file) or an error closes that pipe; the loop ends once both
            // are closed or poll fails.
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal, e.g. SIGXFSZ after passing file_size_limit, gives -1 instead of
    // an exit code.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

Bytes small_frame(int seed) {
    // A 2×1 image with a 2-colour table; different seeds give different tables, so frames can be
    // told apart in the output.
    return single_image_gif(2, 1, 2, {0, 1}, seed);
}

void lay_out_animation(const Animation& animation) {
    const std::string& folder = animation.folder;
    const std::string& end = animation.line_end;
    write_file(folder + "/header.gif", small_frame(0));
    write_file(folder + "/" + animation.one, small_frame(10));
    write_file(folder + "/" + animation.two, small_frame(20));
    // Lines are joined with line_end, and animation.tail follows the last frame line with nothing
    // added after it.
    write_text(folder + "/anim.ctr", "header.gif 0 0 -1 -1 0" + end + animation.one +
                                         " 0 0 0 0 0 5 -1" + end + animation.two +
                                         " 0 0 0 0 0 5 -1" + end + animation.tail);
}

SlowRun start_slow_run(const std::string& output) {
    SlowRun run;
    // The FIFO is made in the current folder, normally the TempDir.
    if (mkfifo("slow.ctr", 0600) != 0) {
        ADD_FAILURE() << "mkfifo failed";
        return run;
    }
    run.pid = fork();
    if (run.pid == 0) {
        // Only stdout is silenced; the child keeps the test's stderr.
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        execl(FLIPSET_BINARY, FLIPSET_BINARY, "slow.ctr", output.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    // Opening the write end waits until flipset has opened the read end.
    run.fifo = open("slow.ctr", O_WRONLY);
    if (run.fifo < 0)
        ADD_FAILURE() << "cannot open the FIFO";
    return run;
}

// Polls every 10 ms up to 100 × seconds times, e.g. 2 seconds allow 200 polls. The final check
// reports whether a temp file showed up.
bool wait_for_temp_file(int seconds) {
    for (int wait = 0; wait < 100 * seconds && temp_files_in().empty(); ++wait)
        usleep(10000);
    return !temp_files_in().empty();
}

RunOptions as_ordinary_user() {
    RunOptions options;
    // Only a root test process needs to drop to nobody; otherwise the run is already unprivileged.
    options.as_nobody = geteuid() == 0;
    return options;
}

bool run_as_root(const std::string& command) {
    std::string quoted = "'";
    // Each ' becomes '\'' inside single quotes, so the whole command reaches sh -c as one
    // argument, e.g. echo 'x' becomes 'echo '\''x'\'''.
    for (char ch : command)
        quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    quoted += "'";
    // sudo -n fails at once instead of asking for a password, so without root rights this returns
    // false.
    std::string line = (geteuid() == 0 ? "sh -c " : "sudo -n sh -c ") + quoted + " 2>/dev/null";
    return std::system(line.c_str()) == 0;
}

bool FileState::operator==(const FileState& other) const {
    return exists == other.exists && mode == other.mode && uid == other.uid && gid == other.gid &&
           inode == other.inode && acl == other.acl && contents == other.contents;
}

FileState file_state(const std::string& path) {
    FileState state;
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return state;
    state.exists = true;
    // Only the permission, setuid, setgid and sticky bits are kept, so file type changes are not
    // compared.
    state.mode = info.st_mode & 07777;
    state.uid = info.st_uid;
    state.gid = info.st_gid;
    state.inode = info.st_ino;
    char acl[4096];
    // A missing ACL attribute or a failed read leaves acl empty.
    ssize_t size = getxattr(path.c_str(), "system.posix_acl_access", acl, sizeof acl);
    if (size > 0)
        state.acl.assign(acl, static_cast<std::size_t>(size));
    state.contents = read_file(path);
    return state;
}

// Prints sizes only, not the ACL or content bytes, to keep failure messages short.
std::ostream& operator<<(std::ostream& os, const FileState& state) {
    if (!state.exists)
        return os << "(no file)";
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", state.mode);
    return os << "mode " << mode << ", owner " << state.uid << ":" << state.gid << ", inode "
              << state.inode << ", ACL of " << state.acl.size() << " bytes, "
              << state.contents.size() << " bytes";
}

std::string failure_report(int line, int code, const std::string& message) {
    return "\nerror in line " + std::to_string(line) + " (" + std::to_string(code) + ")  " +
           message + "\n";
}

const std::string no_errors_report = "\nno errors\n";

namespace {

// Rewound after writing, so reading starts at byte 0.
std::FILE* stream_holding(const Bytes& bytes) {
    std::FILE* stream = std::tmpfile();
    if (!bytes.empty())
        std::fwrite(bytes.data(), 1, bytes.size(), stream);
    std::rewind(stream);
    return stream;
}

// The size comes from the current position, which sits at the end after writing. The final seek
// back to the end lets later writes append.
Bytes everything_in(std::FILE* stream) {
    std::fflush(stream);
    long end = std::ftell(stream);
    Bytes bytes(static_cast<std::size_t>(end));
    std::rewind(stream);
    std::size_t got = std::fread(bytes.data(), 1, bytes.size(), stream);
    bytes.resize(got);
    std::fseek(stream, 0, SEEK_END);
    return bytes;
}

}  // namespace

RunState run_reading_control(const std::string& text) {
    RunState run;
    start_run(run, nullptr);
    run.control = stream_holding(text_bytes(text));
    return run;
}

// Input comes from `bytes`, and both outputs go to tmpfiles that output_of and control_output_of
// read back.
RunState run_over_bytes(const Bytes& bytes) {
    RunState run;
    start_run(run, nullptr);
    run.input = stream_holding(bytes);
    run.output.stream = std::tmpfile();
    run.control_output.stream = std::tmpfile();
    run.control_output.write_code = 33;
    return run;
}

Bytes output_of(RunState& run) {
    return everything_in(run.output.stream);
}

std::string control_output_of(RunState& run) {
    Bytes bytes = everything_in(run.control_output.stream);
    return std::string(bytes.begin(), bytes.end());
}

// Packs each RGB triple into 0xRRGGBB, e.g. {1, 2, 3} gives 0x010203. A trailing incomplete triple
// is dropped.
std::vector<int> colors_of(const Bytes& table) {
    std::vector<int> colors;
    for (std::size_t i = 0; i + 2 < table.size(); i += 3)
        colors.push_back(table[i] << 16 | table[i + 1] << 8 | table[i + 2]);
    return colors;
}

namespace {

std::vector<int> colors_of(const ColorMapObject* map) {
    std::vector<int> colors;
    // A frame without a local table thus gets an empty local_colors.
    if (map == nullptr)
        return colors;
    for (int i = 0; i < map->ColorCount; ++i)
        colors.push_back(map->Colors[i].Red << 16 | map->Colors[i].Green << 8 |
                         map->Colors[i].Blue);
    return colors;
}

// Comments are gathered in order of appearance. A NETSCAPE2.0 block followed by a 3-byte block
// sets loop_count from bytes 1 and 2, low first, e.g. {1, 0x10, 0} gives 16. Any other 11-byte
// application block is recorded by its 11-byte identifier, including a NETSCAPE2.0 block without
// that 3-byte block.
void scan_extensions(DecodedGif& gif, const ExtensionBlock* blocks, int count) {
    for (int e = 0; e < count; ++e) {
        const ExtensionBlock& block = blocks[e];
        if (block.Function == COMMENT_EXT_FUNC_CODE)
            gif.comments.emplace_back(reinterpret_cast<char*>(block.Bytes),
                                      static_cast<std::size_t>(block.ByteCount));
        // The looping extension: "NETSCAPE2.0", then a sub-block 1, low, high.
        if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
            std::memcmp(block.Bytes, "NETSCAPE2.0", 11) == 0 && e + 1 < count &&
            blocks[e + 1].ByteCount == 3)
            gif.loop_count = blocks[e + 1].Bytes[1] | blocks[e + 1].Bytes[2] << 8;
        else if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11)
            gif.applications.emplace_back(reinterpret_cast<char*>(block.Bytes), 11);
    }
}

}  // namespace

DecodedGif decode_gif(const std::string& path) {
    DecodedGif gif;
    int error = 0;
    GifFileType* file = DGifOpenFileName(path.c_str(), &error);
    // If opening or slurping fails, only error is filled and ok is never set.
    if (file == nullptr) {
        gif.error = GifErrorString(error);
        return gif;
    }
    if (DGifSlurp(file) != GIF_OK) {
        gif.error = GifErrorString(file->Error);
        DGifCloseFile(file, &error);
        return gif;
    }
    gif.width = file->SWidth;
    gif.height = file->SHeight;
    gif.background = file->SBackGroundColor;
    gif.aspect = file->AspectByte;
    gif.global_colors = colors_of(file->SColorMap);
    for (int i = 0; i < file->ImageCount; ++i) {
        const SavedImage& image = file->SavedImages[i];
        DecodedFrame frame;
        frame.left = image.ImageDesc.Left;
        frame.top = image.ImageDesc.Top;
        frame.width = image.ImageDesc.Width;
        frame.height = image.ImageDesc.Height;
        frame.interlace = image.ImageDesc.Interlace;
        frame.local_colors = colors_of(image.ImageDesc.ColorMap);
        GraphicsControlBlock gcb;
        if (DGifSavedExtensionToGCB(file, i, &gcb) == GIF_OK) {
            // has_gce is set only when a graphic control block is among this frame's own
            // extensions; the four fields below are whatever giflib reports.
            for (int e = 0; e < image.ExtensionBlockCount; ++e)
                if (image.ExtensionBlocks[e].Function == GRAPHICS_EXT_FUNC_CODE)
                    frame.has_gce = true;
            frame.disposal = gcb.DisposalMode;
            frame.delay = gcb.DelayTime;
            frame.transparent = gcb.TransparentColor;
            frame.user_input = gcb.UserInputFlag;
        }
        scan_extensions(gif, image.ExtensionBlocks, image.ExtensionBlockCount);
        // width × height raster bytes are copied as giflib holds them.
        std::size_t count =
            static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height);
        frame.pixels.assign(image.RasterBits, image.RasterBits + count);
        gif.frames.push_back(frame);
    }
    // Extensions behind the last image (the comment) are the file's own.
    scan_extensions(gif, file->ExtensionBlocks, file->ExtensionBlockCount);
    // ok is set only after every frame and the trailing extensions are read.
    gif.ok = true;
    DGifCloseFile(file, &error);
    return gif;
}
