// Output files written under a temporary name and renamed into place.
#include "run/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// Stdio's default buffer makes a system call every 4 KiB; these keep the
// number of calls small without holding more than a fixed amount.
constexpr std::size_t output_buffer_size = 1 << 17;
char gif_output_buffer[output_buffer_size];
char control_output_buffer[output_buffer_size];

bool copy_path(char* target, const char* source) {
    int length = std::snprintf(target, PATH_MAX, "%s", source);
    return length >= 0 && length < PATH_MAX;
}

// Follows symbolic links one at a time (a dangling link included, which
// realpath cannot resolve) and leaves the path of the file they lead to in
// `target`. Returns false for a loop or a path too long to hold.
bool follow_links(const char* path, char* target) {
    if (!copy_path(target, path))
        return false;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info;
        if (lstat(target, &info) != 0 || !S_ISLNK(info.st_mode))
            return true;
        char link[PATH_MAX];
        ssize_t length = readlink(target, link, sizeof link - 1);
        if (length < 0)
            return false;
        link[length] = '\0';
        if (link[0] == '/') {
            if (!copy_path(target, link))
                return false;
            continue;
        }
        // A relative link is relative to the directory that holds it.
        char* slash = std::strrchr(target, '/');
        char joined[PATH_MAX];
        int written = slash == nullptr
                          ? std::snprintf(joined, sizeof joined, "%s", link)
                          : std::snprintf(joined, sizeof joined, "%.*s/%s",
                                          static_cast<int>(slash - target), target, link);
        if (written < 0 || written >= PATH_MAX || !copy_path(target, joined))
            return false;
    }
    return false;
}

// The temporary file sits in the target's directory, so the final rename
// stays within one file system and is atomic.
bool make_temp_path(const char* target, char* temp_path) {
    const char* slash = std::strrchr(target, '/');
    int written = slash == nullptr ? std::snprintf(temp_path, PATH_MAX, ".flipset-XXXXXX")
                                   : std::snprintf(temp_path, PATH_MAX, "%.*s/.flipset-XXXXXX",
                                                   static_cast<int>(slash - target), target);
    return written >= 0 && written < PATH_MAX;
}

mode_t new_file_mode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// The control file that a split writes stays open beside the GIF being
// written, so it has a buffer of its own.
char* buffer_for(int write_code) {
    return write_code == 33 ? control_output_buffer : gif_output_buffer;
}

RunState* signalled_run = nullptr;

const int handled_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ};

void hold_signals(sigset_t* previous) {
    sigset_t held;
    sigemptyset(&held);
    for (int signal_number : handled_signals)
        sigaddset(&held, signal_number);
    sigprocmask(SIG_BLOCK, &held, previous);
}

void remove_temp_files_and_end(int signal_number) {
    // Only async-signal-safe calls here: unlink, signal, raise.
    for (const OutputFile* file : {&signalled_run->control_output, &signalled_run->output})
        if (file->temp_path[0] != '\0')
            unlink(file->temp_path);
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

// Creates the temporary file beside `file.path` with the mode (and, where
// allowed, the owner) the final file is to have. Returns false, with nothing
// left behind, when it cannot be made.
bool create_temp_file(OutputFile& file, bool exists, const struct stat& info) {
    mode_t mode = new_file_mode();
    if (exists) {
        // Opening for writing, without truncating, asks the system the
        // same question that writing in place would: a rename must not
        // get round a read-only file's protection.
        int probe = open(file.path, O_WRONLY | O_NOCTTY);
        if (probe < 0)
            return false;
        close(probe);
        mode = info.st_mode & 07777;
    }
    if (!make_temp_path(file.path, file.temp_path))
        return false;
    int fd = mkstemp(file.temp_path);
    if (fd < 0) {
        file.temp_path[0] = '\0';
        return false;
    }
    if (exists && fchown(fd, info.st_uid, info.st_gid) != 0) {
        // Only the superuser may give a file away; anyone else keeps the
        // file as their own, as writing it anew would.
    }
    file.stream = fchmod(fd, mode) == 0 ? fdopen(fd, "wb") : nullptr;
    if (file.stream == nullptr) {
        close(fd);
        std::remove(file.temp_path);
        file.temp_path[0] = '\0';
        return false;
    }
    return true;
}

}  // namespace

void remove_temp_files_on_signal(RunState& run) {
    signalled_run = &run;
    for (int signal_number : handled_signals) {
        // A signal that the caller ignores (nohup, a background job) stays ignored.
        if (signal(signal_number, remove_temp_files_and_end) == SIG_IGN)
            signal(signal_number, SIG_IGN);
    }
}

std::FILE* open_for_reading(const char* path) {
    std::FILE* stream = std::fopen(path, "rb");
    struct stat info;
    if (stream != nullptr && fstat(fileno(stream), &info) == 0 && S_ISDIR(info.st_mode)) {
        std::fclose(stream);
        return nullptr;
    }
    return stream;
}

bool open_output(OutputFile& file, const char* path, int write_code, bool keep_on_failure) {
    file = OutputFile{};
    file.write_code = write_code;
    file.keep_on_failure = keep_on_failure;
    // The empty path names no file; without this check it would pass for the
    // current folder's own name and fail only at the final rename.
    if (path[0] == '\0')
        return false;
    if (!follow_links(path, file.path))
        return false;

    struct stat info;
    bool exists = stat(file.path, &info) == 0;
    if (exists && !S_ISREG(info.st_mode)) {
        file.stream = std::fopen(file.path, "wb");
    } else {
        // The temporary name is set with the signals held back, so that the
        // handler removing it never sees a name half written.
        sigset_t previous;
        hold_signals(&previous);
        bool created = create_temp_file(file, exists, info);
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        if (!created)
            return false;
    }
    if (file.stream == nullptr)
        return false;
    std::setvbuf(file.stream, buffer_for(write_code), _IOFBF, output_buffer_size);
    return true;
}

bool write_output(OutputFile& file, const void* data, std::size_t size) {
    if (std::fwrite(data, 1, size, file.stream) != size) {
        file.write_failed = true;
        return false;
    }
    return true;
}

bool finish_output(OutputFile& file, bool commit) {
    if (file.stream == nullptr)
        return true;
    // A failed flush can leave fclose returning 0, so both are looked at, and
    // the error flag too.
    bool complete = !file.write_failed;
    if (std::fflush(file.stream) != 0 || std::ferror(file.stream))
        complete = false;
    if (std::fclose(file.stream) != 0)
        complete = false;
    file.stream = nullptr;
    if (file.temp_path[0] != '\0') {
        sigset_t previous;
        hold_signals(&previous);
        if (complete && commit) {
            if (std::rename(file.temp_path, file.path) != 0) {
                complete = false;
                std::remove(file.temp_path);
            }
        } else {
            std::remove(file.temp_path);
        }
        file.temp_path[0] = '\0';
        sigprocmask(SIG_SETMASK, &previous, nullptr);
    }
    return complete;
}
