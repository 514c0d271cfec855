// The POSIX side of the files: outputs written under a temporary name and
// moved into place, inputs, paths, and the signals that writing may raise.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/platform.h"
#if defined(__linux__)
#include <sys/xattr.h>
#endif

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <utility>

namespace {

bool copy_path(char* target, const char* source) {
    int length = std::snprintf(target, max_path, "%s", source);
    return length >= 0 && length < max_path;
}

// The descriptor that "/dev/stdout", "/dev/fd/N" or "/proc/self/fd/N" names,
// or -1 for any other path. Such a path stands for a file the caller has
// already opened (a shell redirection, a process substitution), which is
// written through as it is, appending where it appends.
int named_descriptor(const char* path) {
    const char* const standard[] = {"/dev/stdin", "/dev/stdout", "/dev/stderr"};
    for (int fd = 0; fd < 3; ++fd)
        if (std::strcmp(path, standard[fd]) == 0)
            return fd;
    const char* digits = nullptr;
    for (const char* prefix : {"/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/"}) {
        std::size_t length = std::strlen(prefix);
        if (std::strncmp(path, prefix, length) == 0)
            digits = path + length;
    }
    if (digits == nullptr || *digits == '\0')
        return -1;
    int fd = 0;
    for (const char* digit = digits; *digit != '\0'; ++digit) {
        if (*digit < '0' || *digit > '9' || fd > 100000000)
            return -1;
        fd = fd * 10 + (*digit - '0');
    }
    return fd;
}

bool same_file(int fd, const char* path) {
    struct stat opened, named;
    return fstat(fd, &opened) == 0 && stat(path, &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

// How learning where an opened file lives went.
enum class Located { found, moved, failed };

// Where the regular file that `fd` has open, opened from `given`, lives, so
// that its replacement is made beside it and moved onto it. A path whose last
// part is not a link names the file itself: whatever another program moves
// onto it meanwhile (another run writing the same output), that path is what
// is replaced. A link is resolved as the kernel resolved it when `given` was
// opened (links are never followed here, only reported), and the answer is
// believed only when it leads to the very file that is open, by device and
// inode: the text the kernel gives for a file moved away since is no path.
// `moved` says the file is no longer where it was opened, to open it again.
Located locate_opened(int fd, const char* given, char* path) {
    struct stat link;
    if (lstat(given, &link) != 0)
        return Located::moved;
    if (!S_ISLNK(link.st_mode))
        return copy_path(path, given) ? Located::found : Located::failed;
#if defined(__linux__)
    char name[64];
    std::snprintf(name, sizeof name, "/proc/self/fd/%d", fd);
    ssize_t length = readlink(name, path, max_path - 1);
    if (length > 0 && path[0] == '/') {
        path[length] = '\0';
        return same_file(fd, path) ? Located::found : Located::moved;
    }
#elif defined(F_GETPATH)
    if (fcntl(fd, F_GETPATH, path) != -1)
        return same_file(fd, path) ? Located::found : Located::moved;
#endif
    // Without the kernel's word (no /proc): the resolved name, believed only
    // when it leads to the very file that is open.
    char resolved[max_path];
    if (realpath(given, resolved) == nullptr || !copy_path(path, resolved))
        return Located::failed;
    return same_file(fd, path) ? Located::found : Located::moved;
}

// The temporary file sits beside its target, so the final rename stays
// within one file system and is atomic, and it is named after the target,
// so one left by a killed run tells what it was: ".out.gif.flipset-XXXXXX".
bool make_temp_path(const char* target, char* temp_path) {
    const char* slash = std::strrchr(target, '/');
    int folder_length = slash == nullptr ? 0 : static_cast<int>(slash + 1 - target);
    // Long names are cut so that the temporary name stays within a file
    // name's 255 bytes.
    int written = std::snprintf(temp_path, max_path, "%.*s.%.200s.flipset-XXXXXX", folder_length,
                                target, target + folder_length);
    return written >= 0 && written < max_path;
}

// Replaces the trailing XXXXXX with letters and digits that differ from try
// to try and from process to process.
void fill_temp_suffix(char* temp_path, unsigned attempt) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    unsigned long long bits = static_cast<unsigned long long>(now.tv_nsec) ^
                              (static_cast<unsigned long long>(now.tv_sec) << 20) ^
                              (static_cast<unsigned long long>(getpid()) << 40) ^
                              (reinterpret_cast<std::uintptr_t>(temp_path) >> 4) ^
                              (static_cast<unsigned long long>(attempt) * 0x9E3779B97F4A7C15ull);
    char* suffix = temp_path + std::strlen(temp_path) - 6;
    for (int i = 0; i < 6; ++i) {
        bits = bits * 6364136223846793005ull + 1442695040888963407ull;
        suffix[i] = letters[(bits >> 33) % (sizeof letters - 1)];
    }
}

// Copies the extended attributes of `original` (among them the ACL) onto
// `temp`, and drops an ACL that `temp` inherited from its folder that the
// original does not have. Returns false when any of them cannot be kept.
// The list and each value are as large as the system says they are.
bool copy_extended_attributes(int original, int temp) {
#if defined(__linux__)
    if (fremovexattr(temp, "system.posix_acl_access") != 0 && errno != ENODATA && errno != ENOTSUP)
        return false;
    ssize_t length = flistxattr(original, nullptr, 0);
    if (length < 0)
        return errno == ENOTSUP;  // a file system without them: nothing to keep
    if (length == 0)
        return true;
    std::unique_ptr<char[]> names(new (std::nothrow) char[static_cast<std::size_t>(length)]);
    // One that grew in between (ERANGE) is not kept, and the file is copied in place.
    if (names == nullptr ||
        (length = flistxattr(original, names.get(), static_cast<std::size_t>(length))) < 0)
        return false;
    std::unique_ptr<char[]> value;
    std::size_t capacity = 0;
    for (const char* name = names.get(); name < names.get() + length;
         name += std::strlen(name) + 1) {
        ssize_t size = fgetxattr(original, name, nullptr, 0);
        if (size < 0)
            return false;
        if (static_cast<std::size_t>(size) > capacity) {
            capacity = static_cast<std::size_t>(size);
            value.reset(new (std::nothrow) char[capacity]);
            if (value == nullptr)
                return false;
        }
        size = fgetxattr(original, name, value.get(), static_cast<std::size_t>(size));
        if (size < 0 || fsetxattr(temp, name, value.get(), static_cast<std::size_t>(size), 0) != 0)
            return false;
    }
    return true;
#elif defined(__EMSCRIPTEN__)
    // WebAssembly under Node.js, which can read no extended attribute (nor
    // ACL): there is nothing it could keep, and the replacement is renamed
    // into place like any other. The README lists this among cli.mjs's
    // differences.
    (void)original;
    (void)temp;
    return true;
#else
    // No way to read them here: the replacement is copied into the file
    // instead, which keeps them all.
    (void)original;
    (void)temp;
    return false;
#endif
}

// Gives the temporary file the owner, group, extended attributes and mode of
// the file it replaces. Returns false when any of them cannot be kept.
bool keep_metadata(int temp, int original, const struct stat& info) {
    // The owner first: changing it clears set-user-ID bits, which the mode
    // sets again. Only the superuser may give a file away; an ordinary user
    // may still hand it to a group of theirs.
    if (fchown(temp, info.st_uid, info.st_gid) != 0 &&
        fchown(temp, static_cast<uid_t>(-1), info.st_gid) != 0)
        return false;
    struct stat now;
    if (fstat(temp, &now) != 0 || now.st_uid != info.st_uid || now.st_gid != info.st_gid)
        return false;
    return copy_extended_attributes(original, temp) && fchmod(temp, info.st_mode & 07777) == 0;
}

// The signals that the command line's clean-up catches. They are held back
// while a temporary name is set or cleared, so that the clean-up never sees a
// name half written. Holding them costs a program that does not catch them
// nothing.
void hold_signals(sigset_t* previous) {
    sigset_t held;
    sigemptyset(&held);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaddset(&held, signal_number);
    pthread_sigmask(SIG_BLOCK, &held, previous);
}

void release_signals(const sigset_t* previous) {
    pthread_sigmask(SIG_SETMASK, previous, nullptr);
}

int original_fd(const OutputFile& file) {
    return static_cast<int>(file.original);
}

// Creates the temporary file beside `file.path`. A new file gets the mode
// that the system gives any new file there (the umask, or the folder's
// default ACL); a replacement is private while it is written and takes on
// the metadata of the file it replaces, or, where it cannot, is copied into
// that file when complete. Returns false, with nothing left behind, when it
// cannot be made.
bool create_temp_file(OutputFile& file, const struct stat* replaced) {
    if (!make_temp_path(file.path, file.temp_path))
        return false;
    mode_t mode = replaced != nullptr ? 0600 : 0666;
    int fd = -1;
    for (unsigned attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        fill_temp_suffix(file.temp_path, attempt);
        fd = open(file.temp_path, O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        file.temp_path[0] = '\0';
        return false;
    }
    if (replaced != nullptr && !keep_metadata(fd, original_fd(file), *replaced))
        file.commit_in_place = true;
    file.stream = fdopen(fd, "wb");
    if (file.stream == nullptr) {
        close(fd);
        unlink(file.temp_path);
        file.temp_path[0] = '\0';
        return false;
    }
    return true;
}

// Writes through a descriptor the process already has open. Only one open
// for writing will do.
bool open_named_descriptor(OutputFile& file, int named) {
    int flags = fcntl(named, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY)
        return false;
    int fd = fcntl(named, F_DUPFD_CLOEXEC, 3);
    if (fd < 0)
        return false;
    file.stream = fdopen(fd, "wb");
    if (file.stream == nullptr)
        close(fd);
    return file.stream != nullptr;
}

// How often an output is opened again when another program keeps moving
// files onto it: each time, that program has finished a whole run.
constexpr int max_opening_attempts = 64;

// Opens the regular file at `path` (or the one a link there leads to) with
// `flags`, takes it as the file to be replaced and learns where it is.
// Refuses anything but a regular file.
bool adopt_opened(OutputFile& file, const char* path, int flags, struct stat& info) {
    for (int attempt = 0; attempt < max_opening_attempts; ++attempt) {
        int fd = open(path, flags, 0666);
        if (fd < 0)
            return false;
        Located located = Located::failed;
        if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
            located = locate_opened(fd, path, file.path);
        if (located == Located::found) {
            file.original = fd;
            return true;
        }
        close(fd);
        if (located == Located::failed)
            return false;
    }
    return false;
}

// An existing regular file, or a link to one. It is opened for writing
// first, which lets the kernel follow a link only where it would for any
// program (protected links in shared folders stay protected) and refuse a
// file that may not be written; then the replacement goes where the kernel
// says that file is.
bool open_replacing(OutputFile& file, const char* path) {
    struct stat info;
    return adopt_opened(file, path, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, info) &&
           create_temp_file(file, &info);
}

// A link to a file that does not exist yet. The kernel decides whether the
// link may be followed, and if so makes the file with the mode a new file
// gets there; that file is removed again if the run fails.
bool open_through_dangling_link(OutputFile& file, const char* path) {
    struct stat info;
    if (!adopt_opened(file, path, O_WRONLY | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, info))
        return false;
    file.created_target = info.st_size == 0;
    return create_temp_file(file, nullptr);
}

// Copies bytes [from, to) of `source` to the same place in `target`.
bool copy_range(int source, int target, off_t from, off_t to) {
    char buffer[1 << 16];
    for (off_t offset = from; offset < to;) {
        off_t left = to - offset;
        std::size_t want = left < static_cast<off_t>(sizeof buffer) ? static_cast<std::size_t>(left)
                                                                    : sizeof buffer;
        ssize_t got = pread(source, buffer, want, offset);
        if (got <= 0)
            return false;
        for (ssize_t done = 0; done < got;) {
            ssize_t put =
                pwrite(target, buffer + done, static_cast<std::size_t>(got - done), offset + done);
            if (put <= 0)
                return false;
            done += put;
        }
        offset += got;
    }
    return true;
}

// Copies the completed temporary file into the file it replaces, which
// keeps that file's inode and with it everything that belongs to it. The
// file ends up with its old contents or the complete new ones: the space is
// reserved first, and the part beyond the old end is written before a byte
// of the old contents is touched, so a full disk or a quota is met while the
// old contents are still whole, and what was added is cut off again.
bool copy_into_original(OutputFile& file) {
    int temp = fileno(file.stream);
    int target = original_fd(file);
    struct stat made, replaced;
    if (fstat(temp, &made) != 0 || fstat(target, &replaced) != 0)
        return false;
    off_t new_size = made.st_size;
    off_t old_size = replaced.st_size;
#if defined(__linux__)
    // Blocks for the whole new contents, the file's size unchanged; a file
    // system that cannot reserve leaves it to the order of the writes.
    if (new_size > 0 && fallocate(target, FALLOC_FL_KEEP_SIZE, 0, new_size) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS)
        return false;
#endif
    if (new_size > old_size && !copy_range(temp, target, old_size, new_size)) {
        (void)!ftruncate(target, old_size);
        return false;
    }
    return copy_range(temp, target, 0, new_size < old_size ? new_size : old_size) &&
           ftruncate(target, new_size) == 0 && fsync(target) == 0;
}

// Whether `file`, complete, would be placed by copying it over the file that
// `input` reads.
bool overwrites_input(const OutputFile& file, std::FILE* input) {
    if (input == nullptr || !file.commit_in_place || file.original < 0)
        return false;
    struct stat target, read;
    return fstat(original_fd(file), &target) == 0 && fstat(fileno(input), &read) == 0 &&
           target.st_dev == read.st_dev && target.st_ino == read.st_ino;
}

// Keeps the complete temporary file for a later call of finish_output: the
// stream is closed, which lets go of our buffer (the next output reuses it),
// and the file is opened again for reading, believed only when it is the very
// file that was written.
bool defer_output(OutputFile& file) {
    struct stat written, reopened;
    bool known = fstat(fileno(file.stream), &written) == 0;
    bool closed = std::fclose(file.stream) == 0;
    file.stream = nullptr;
    if (!known || !closed)
        return false;
    int fd = open(file.temp_path, O_RDONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    if (fstat(fd, &reopened) != 0 || reopened.st_dev != written.st_dev ||
        reopened.st_ino != written.st_ino || (file.stream = fdopen(fd, "rb")) == nullptr) {
        close(fd);
        return false;
    }
    file.deferred = true;
    return true;
}

// Under WebAssembly a name reaches Node.js as a JavaScript string, which
// turns bytes that are not UTF-8 into U+FFFD and so names another file (a
// name from a control file, most of all): such a name opens nothing there.
// Elsewhere the bytes go to the system as they are.
bool names_what_it_says(const char* path) {
#if defined(__EMSCRIPTEN__)
    const auto* byte = reinterpret_cast<const unsigned char*>(path);
    while (*byte != 0) {
        unsigned char lead = *byte++;
        int more = lead < 0x80                   ? 0
                   : lead >= 0xC2 && lead < 0xE0 ? 1
                   : lead >= 0xE0 && lead < 0xF0 ? 2
                   : lead >= 0xF0 && lead < 0xF5 ? 3
                                                 : -1;
        if (more < 0)
            return false;
        // The second byte's range also rules out overlong forms, surrogates
        // and code points past U+10FFFF.
        unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
        unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
        for (int i = 0; i < more; ++i, ++byte) {
            if (*byte < (i == 0 ? low : 0x80) || *byte > (i == 0 ? high : 0xBF))
                return false;
        }
    }
    return true;
#else
    (void)path;
    return true;
#endif
}

}  // namespace

std::FILE* open_file_for_reading(const char* path) {
    if (!names_what_it_says(path))
        return nullptr;
    std::FILE* stream = std::fopen(path, "rb");
    struct stat info;
    if (stream != nullptr && fstat(fileno(stream), &info) == 0 && S_ISDIR(info.st_mode)) {
        std::fclose(stream);
        return nullptr;
    }
    return stream;
}

bool open_file_output(OutputFile& file, const char* path, int write_code, bool keep_on_failure) {
    reset_output(file, write_code, keep_on_failure);
    // The empty path names no file; without this check it would pass for the
    // current folder's own name and fail only at the final rename.
    if (path[0] == '\0' || !names_what_it_says(path) || !copy_path(file.path, path))
        return false;

    int named = named_descriptor(path);
    struct stat info;
    bool opened = false;
    if (named >= 0) {
        opened = open_named_descriptor(file, named);
    } else if (stat(path, &info) == 0 && !S_ISREG(info.st_mode)) {
        // Devices and FIFOs are written where they are; a folder is refused.
        if (!S_ISDIR(info.st_mode)) {
            int fd = open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
            file.stream = fd < 0 ? nullptr : fdopen(fd, "wb");
            if (fd >= 0 && file.stream == nullptr)
                close(fd);
            opened = file.stream != nullptr;
        }
    } else {
        // The temporary name is set with the signals held back, so that the
        // handler removing it never sees a name half written.
        sigset_t previous;
        hold_signals(&previous);
        struct stat link;
        if (stat(path, &info) == 0)
            opened = open_replacing(file, path);
        else if (lstat(path, &link) == 0 && S_ISLNK(link.st_mode))
            opened = open_through_dangling_link(file, path);
        else
            opened = create_temp_file(file, nullptr);
        if (!opened) {
            if (file.original >= 0)
                close(original_fd(file));
            file.original = -1;
        }
        release_signals(&previous);
    }
    if (!opened)
        return false;
    std::setvbuf(file.stream, file.buffer, _IOFBF, sizeof file.buffer);
    return true;
}

bool finish_file_output(OutputFile& file, bool commit) {
    if (file.stream == nullptr)
        return true;
    // A failed flush can leave fclose returning 0, so both are looked at, and
    // the error flag too.
    bool complete = !file.write_failed;
    if (std::fflush(file.stream) != 0 || std::ferror(file.stream))
        complete = false;
    if (file.temp_path[0] == '\0') {
        if (std::fclose(file.stream) != 0)
            complete = false;
        file.stream = nullptr;
        return complete;
    }

    sigset_t previous;
    hold_signals(&previous);
    if (complete && commit && overwrites_input(file, file.still_read)) {
        if (defer_output(file)) {
            release_signals(&previous);
            return true;
        }
        complete = false;
    }
    file.deferred = false;
    bool placed = false;
    if (complete && commit && file.commit_in_place) {
        placed = copy_into_original(file);
        complete = placed;
    }
    if (file.stream != nullptr && std::fclose(file.stream) != 0)
        complete = false;
    file.stream = nullptr;
    if (complete && commit && !file.commit_in_place) {
        placed = std::rename(file.temp_path, file.path) == 0;
        complete = placed;
    }
    // Copied in place or not placed at all: the temporary file has done its work.
    if (file.commit_in_place || !placed)
        unlink(file.temp_path);
    // A file made only to follow a link to it goes again when nothing
    // took its place.
    if (!placed && file.created_target && same_file(original_fd(file), file.path))
        unlink(file.path);
    file.temp_path[0] = '\0';
    if (file.original >= 0)
        close(original_fd(file));
    file.original = -1;
    release_signals(&previous);
    return complete;
}

namespace {

sigset_t signals_of_writing() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGXFSZ);
    sigaddset(&set, SIGPIPE);
    return set;
}

}  // namespace

void hold_caller_signals(CallerSignals& held) {
    const sigset_t writing = signals_of_writing();
    pthread_sigmask(SIG_BLOCK, &writing, &held.mask);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    held.size_pending = sigismember(&pending, SIGXFSZ) == 1;
    held.pipe_pending = sigismember(&pending, SIGPIPE) == 1;
}

void restore_caller_signals(const CallerSignals& held) {
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    // Standard signals do not queue: taking one away clears it. One that was
    // pending before the call is the caller's and stays.
    const struct timespec no_wait = {0, 0};
    for (auto [signal_number, was_pending] :
         {std::pair<int, bool>{SIGXFSZ, held.size_pending}, {SIGPIPE, held.pipe_pending}}) {
        if (!was_pending && sigismember(&pending, signal_number) == 1) {
            sigset_t one;
            sigemptyset(&one);
            sigaddset(&one, signal_number);
            while (sigtimedwait(&one, nullptr, &no_wait) < 0 && errno == EINTR) {
            }
        }
    }
    pthread_sigmask(SIG_SETMASK, &held.mask, nullptr);
}

namespace {

// Set by the first state kept, before any thread can end keeping one.
std::atomic<void (*)(void*)> thread_state_free{nullptr};

void free_thread_state(void* state) {
    if (auto free_state = thread_state_free.load())
        free_state(state);
}

// The key's value sits in the thread's own slots, so keeping a state never
// allocates; a key that cannot be had (0 keys left) keeps nothing.
// Deleted again when the library is unloaded, so no thread that ends later
// calls into code that is gone (its state is then lost, not freed).
struct ThreadStateKey {
    pthread_key_t key{};
    bool made = pthread_key_create(&key, free_thread_state) == 0;
    ~ThreadStateKey() {
        if (made)
            pthread_key_delete(key);
    }
};

const ThreadStateKey& thread_state_key() {
    static const ThreadStateKey key;
    return key;
}

}  // namespace

void* take_thread_state() {
    const ThreadStateKey& kept = thread_state_key();
    if (!kept.made)
        return nullptr;
    void* state = pthread_getspecific(kept.key);
    if (state != nullptr)
        pthread_setspecific(kept.key, nullptr);
    return state;
}

bool keep_thread_state(void* state, void (*free_state)(void*)) {
    const ThreadStateKey& kept = thread_state_key();
    if (!kept.made)
        return false;
    thread_state_free.store(free_state);
    return pthread_setspecific(kept.key, state) == 0;
}

bool is_absolute_path(const char* path) {
    return path[0] == '/';
}
