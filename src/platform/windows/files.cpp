// The Windows side of the files: outputs written under a temporary name and
// moved into place, inputs, paths. Names arrive as UTF-8 (from the command
// line and from control files) and reach the file system through the
// wide-character calls, so any name works.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

// After windows.h, which it needs.
#include <aclapi.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace {

// Longest name kept in UTF-16, terminator included.
constexpr int max_wide_path = 4096;

// Longest name of one file: NTFS counts 255 UTF-16 units, and a Linux file
// system under Wine or a Samba share 255 bytes of UTF-8.
constexpr int max_name_units = 255;
constexpr int max_name_bytes = 255;

bool is_separator(wchar_t ch) {
    return ch == L'/' || ch == L'\\';
}

// Names are UTF-8. One that is not is read in the ANSI code page, as
// Windows programs read the names of a text file saved as "ANSI". When a
// run joins such a name to its folder, the folder before the first invalid
// byte is still UTF-8: only the rest is read as ANSI, whole, so that a
// double-byte character whose second byte is a backslash stays one
// character. A name that neither reads is refused rather than guessed at.
bool to_wide(const char* path, wchar_t (&wide)[max_wide_path]) {
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, max_wide_path) > 0)
        return true;
    if (GetLastError() != ERROR_NO_UNICODE_TRANSLATION)
        return false;
    // The longest prefix that is UTF-8 and ends at a separator: ASCII bytes
    // never occur inside a UTF-8 character, so cutting after one is safe.
    int folder = 0;
    for (int at = 0; path[at] != '\0';) {
        auto lead = static_cast<unsigned char>(path[at]);
        int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        length = static_cast<int>(strnlen(path + at, static_cast<std::size_t>(length)));
        if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path + at, length, nullptr, 0) == 0)
            break;
        at += length;
        if (lead == '/' || lead == '\\')
            folder = at;
    }
    int head = 0;
    if (folder > 0) {
        head = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, folder, wide,
                                   max_wide_path - 1);
        if (head <= 0)
            return false;
    }
    int rest = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path + folder, -1, wide + head,
                                   max_wide_path - head);
    return rest > 0;
}

// The UTF-8 text of a name made here; false when it does not fit.
bool to_utf8(const wchar_t* wide, char* path) {
    return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, -1, path, max_path, nullptr,
                               nullptr) > 0;
}

bool copy_path(char* target, const char* source) {
    int length = std::snprintf(target, max_path, "%s", source);
    return length >= 0 && length < max_path;
}

// A stream over a handle, or nullptr (the handle then closed).
std::FILE* stream_of(HANDLE handle) {
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* stream = _fdopen(fd, "wb");
    if (stream == nullptr)
        _close(fd);
    return stream;
}

// The temporary file sits beside its target, so the final move stays on one
// volume, and is named after it, so one left by a killed run tells what it
// was: ".out.gif.flipset-XXXXXX". A long name is shortened to fit both
// limits of one file name, by whole characters: a character cut in half
// would make a name the system refuses.
bool make_temp_path(const wchar_t* target, wchar_t (&temp)[max_wide_path]) {
    static const wchar_t suffix[] = L".flipset-XXXXXX";
    constexpr int suffix_units = sizeof suffix / sizeof suffix[0] - 1;
    int length = static_cast<int>(wcslen(target));
    int name_start = length;
    while (name_start > 0 && !is_separator(target[name_start - 1]))
        --name_start;
    if (name_start == 0 && length >= 2 && target[1] == L':')
        name_start = 2;  // "C:name": the current folder of drive C
    // '.' and the suffix are one unit and one byte each.
    int units = 1 + suffix_units, bytes = 1 + suffix_units;
    int name_end = name_start;
    while (name_end < length) {
        wchar_t ch = target[name_end];
        bool pair = ch >= 0xD800 && ch < 0xDC00 && target[name_end + 1] >= 0xDC00 &&
                    target[name_end + 1] < 0xE000;
        int char_units = pair ? 2 : 1;
        int char_bytes = pair ? 4 : ch < 0x80 ? 1 : ch < 0x800 ? 2 : 3;
        if (units + char_units > max_name_units || bytes + char_bytes > max_name_bytes)
            break;
        units += char_units;
        bytes += char_bytes;
        name_end += char_units;
    }
    if (name_start + 1 + (name_end - name_start) + suffix_units >= max_wide_path)
        return false;
    wchar_t* at = std::copy(target, target + name_start, temp);
    *at++ = L'.';
    at = std::copy(target + name_start, target + name_end, at);
    std::copy(suffix, suffix + suffix_units + 1, at);
    return true;
}

void fill_temp_suffix(wchar_t* temp, unsigned attempt) {
    static const char letters[] =
        "abcdefghijklmnopqrstuvwxyz0123456789";  // one case: names ignore it here
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    unsigned long long bits = static_cast<unsigned long long>(now.QuadPart) ^
                              (static_cast<unsigned long long>(GetCurrentProcessId()) << 40) ^
                              (reinterpret_cast<std::uintptr_t>(temp) >> 4) ^
                              (static_cast<unsigned long long>(attempt) * 0x9E3779B97F4A7C15ull);
    wchar_t* suffix = temp + wcslen(temp) - 6;
    for (int i = 0; i < 6; ++i) {
        bits = bits * 6364136223846793005ull + 1442695040888963407ull;
        suffix[i] = static_cast<wchar_t>(letters[(bits >> 33) % (sizeof letters - 1)]);
    }
}

// Gives the temporary file the access rules (DACL) of the file it replaces,
// inherited or its own, so that replacing never opens a file to others.
bool keep_access_rules(HANDLE temp, const wchar_t* replaced) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(replaced, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION;
    if (GetSecurityDescriptorControl(descriptor, &control, &revision))
        what |= (control & SE_DACL_PROTECTED) != 0 ? PROTECTED_DACL_SECURITY_INFORMATION
                                                   : UNPROTECTED_DACL_SECURITY_INFORMATION;
    bool kept = SetSecurityInfo(temp, SE_FILE_OBJECT, what, nullptr, nullptr, dacl, nullptr) ==
                ERROR_SUCCESS;
    LocalFree(descriptor);
    return kept;
}

// Copies the completed temporary file into the file it replaces, which then
// keeps everything that belongs to it.
bool copy_into_original(const OutputFile& file) {
    wchar_t from[max_wide_path], to[max_wide_path];
    if (!to_wide(file.temp_path, from) || !to_wide(file.path, to))
        return false;
    HANDLE source = CreateFileW(from, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE target = CreateFileW(to, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    bool copied = source != INVALID_HANDLE_VALUE && target != INVALID_HANDLE_VALUE;
    char buffer[1 << 16];
    for (DWORD got = 0; copied;) {
        if (!ReadFile(source, buffer, sizeof buffer, &got, nullptr)) {
            copied = false;
            break;
        }
        if (got == 0)
            break;
        DWORD put = 0;
        copied = WriteFile(target, buffer, got, &put, nullptr) && put == got;
    }
    copied = copied && SetEndOfFile(target) && FlushFileBuffers(target);
    if (source != INVALID_HANDLE_VALUE)
        CloseHandle(source);
    if (target != INVALID_HANDLE_VALUE)
        CloseHandle(target);
    return copied;
}

// Creates the temporary file for `file`. It is shared for deleting so that
// Ctrl-C can remove it while it is open. A replacement starts with the
// replaced file's hidden and system attributes, which the move keeps.
bool create_temp_file(OutputFile& file, bool replacing, DWORD replaced_attributes) {
    wchar_t target[max_wide_path], temp[max_wide_path];
    if (!to_wide(file.path, target) || !make_temp_path(target, temp))
        return false;
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;
    if (replacing)
        attributes |= replaced_attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    HANDLE handle = INVALID_HANDLE_VALUE;
    for (unsigned attempt = 0; attempt < 100 && handle == INVALID_HANDLE_VALUE; ++attempt) {
        fill_temp_suffix(temp, attempt);
        // Named before it exists, so that an interruption from here on finds it.
        if (!to_utf8(temp, file.temp_path))
            break;
        handle = CreateFileW(temp, GENERIC_WRITE | WRITE_DAC, FILE_SHARE_DELETE, nullptr,
                             CREATE_NEW, attributes, nullptr);
        if (handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    if (handle == INVALID_HANDLE_VALUE) {
        file.temp_path[0] = '\0';
        return false;
    }
    if (replacing && !keep_access_rules(handle, target))
        file.commit_in_place = true;
    file.stream = stream_of(handle);
    if (file.stream == nullptr) {
        DeleteFileW(temp);
        file.temp_path[0] = '\0';
        return false;
    }
    return true;
}

// Wine, and Windows before 10, cannot move a file onto one that is open (the
// input of a split of "_001_.gif"). The open file can itself be moved, as it
// is shared for deleting: it goes aside under a temporary name, the new file
// takes its place, and the old one is deleted, which the system completes
// when its last reader closes it. If the new file cannot be moved, the old
// one goes back.
bool move_over_open_file(const wchar_t* from, const wchar_t* to) {
    // A folder that has taken the file's place since it was opened is left
    // where it is.
    DWORD attributes = GetFileAttributesW(to);
    wchar_t aside[max_wide_path];
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
        !make_temp_path(to, aside))
        return false;
    bool moved_aside = false;
    for (unsigned attempt = 0; attempt < 100 && !moved_aside; ++attempt) {
        fill_temp_suffix(aside, attempt);
        moved_aside = MoveFileExW(to, aside, MOVEFILE_WRITE_THROUGH) != 0;
        if (!moved_aside && GetLastError() != ERROR_ALREADY_EXISTS &&
            GetLastError() != ERROR_FILE_EXISTS)
            return false;
    }
    if (!moved_aside)
        return false;
    if (!MoveFileExW(from, to, MOVEFILE_WRITE_THROUGH)) {
        MoveFileExW(aside, to, MOVEFILE_WRITE_THROUGH);
        return false;
    }
    DeleteFileW(aside);
    return true;
}

// Moves the file at `from` onto `to`, replacing it. MoveFileExW cannot
// replace a file that is still open (the input of a split of "_001_.gif",
// shared for deleting); Windows 10's POSIX-style rename can, and is tried
// when the first cannot, and then the move aside above.
bool move_into_place(const wchar_t* from, const wchar_t* to) {
    if (MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    DWORD error = GetLastError();
    if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION)
        return false;
    HANDLE handle =
        CreateFileW(from, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    std::size_t length = wcslen(to);
    alignas(FILE_RENAME_INFO) unsigned char
        buffer[sizeof(FILE_RENAME_INFO) + max_wide_path * sizeof(wchar_t)];
    std::memset(buffer, 0, sizeof buffer);
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer);
    constexpr DWORD replace_if_exists = 0x1, posix_semantics = 0x2;
    rename->Flags = replace_if_exists | posix_semantics;
    rename->FileNameLength = static_cast<DWORD>(length * sizeof(wchar_t));
    std::memcpy(rename->FileName, to, length * sizeof(wchar_t));
    // FileRenameInfoEx, which older headers leave out.
    const auto rename_info_ex = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
    bool moved = SetFileInformationByHandle(handle, rename_info_ex, rename,
                                            static_cast<DWORD>(sizeof buffer)) != 0;
    CloseHandle(handle);
    return moved || move_over_open_file(from, to);
}

void remove_file(const char* path) {
    wchar_t wide[max_wide_path];
    if (to_wide(path, wide))
        DeleteFileW(wide);
}

}  // namespace

std::FILE* open_file_for_reading(const char* path) {
    wchar_t wide[max_wide_path];
    if (!to_wide(path, wide))
        return nullptr;
    DWORD attributes = GetFileAttributesW(wide);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return nullptr;
    // Shared for deleting too: an input may be the output (a split of
    // "_001_.gif"), which is replaced while the input is still open.
    HANDLE handle =
        CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY | _O_RDONLY);
    if (fd < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* stream = _fdopen(fd, "rb");
    if (stream == nullptr)
        _close(fd);
    return stream;
}

bool open_file_output(OutputFile& file, const char* path, int write_code, bool keep_on_failure) {
    reset_output(file, write_code, keep_on_failure);
    wchar_t wide[max_wide_path];
    // The empty path names no file.
    if (path[0] == '\0' || !copy_path(file.path, path) || !to_wide(path, wide))
        return false;

    // A read-only file is refused, for an administrator too, as Windows
    // itself refuses to open it for writing.
    DWORD attributes = GetFileAttributesW(wide);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
        return false;
    // Opening the existing file for writing asks the system what writing in
    // place would: a folder is refused, and a device (NUL, CON, a pipe) is
    // written where it is.
    HANDLE existing = CreateFileW(wide, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    bool opened = false;
    if (existing != INVALID_HANDLE_VALUE) {
        if (GetFileType(existing) != FILE_TYPE_DISK) {
            file.stream = stream_of(existing);
            opened = file.stream != nullptr;
        } else {
            CloseHandle(existing);
            opened = create_temp_file(file, true, attributes);
        }
    } else if (GetLastError() == ERROR_FILE_NOT_FOUND) {
        opened = create_temp_file(file, false, 0);
    }
    if (!opened)
        return false;
    std::setvbuf(file.stream, file.buffer, _IOFBF, sizeof file.buffer);
    return true;
}

bool finish_file_output(OutputFile& file, bool commit) {
    if (file.stream == nullptr)
        return true;
    bool complete = !file.write_failed;
    if (std::fflush(file.stream) != 0 || std::ferror(file.stream))
        complete = false;
    if (std::fclose(file.stream) != 0)
        complete = false;
    file.stream = nullptr;
    if (file.temp_path[0] == '\0')
        return complete;
    bool placed = false;
    if (complete && commit && file.commit_in_place) {
        placed = copy_into_original(file);
        complete = placed;
    } else if (complete && commit) {
        // Unlike a rename, replaces an existing file; the data is on the disk
        // before the call returns.
        wchar_t from[max_wide_path], to[max_wide_path];
        placed =
            to_wide(file.temp_path, from) && to_wide(file.path, to) && move_into_place(from, to);
        complete = placed;
    }
    // Copied in place or not placed at all: the temporary file has done its work.
    if (file.commit_in_place || !placed)
        remove_file(file.temp_path);
    file.temp_path[0] = '\0';
    return complete;
}

namespace {

// Set by the first state kept, before any thread can end keeping one.
std::atomic<void (*)(void*)> thread_state_free{nullptr};

void NTAPI free_thread_state(void* state) {
    if (state != nullptr)
        if (auto free_state = thread_state_free.load())
            free_state(state);
}

// A fiber-local slot, whose callback frees what a thread still keeps when it
// ends; freed again when the library is unloaded.
struct ThreadStateSlot {
    DWORD slot = FlsAlloc(free_thread_state);
    ~ThreadStateSlot() {
        if (slot != FLS_OUT_OF_INDEXES)
            FlsFree(slot);
    }
};

const ThreadStateSlot& thread_state_slot() {
    static const ThreadStateSlot slot;
    return slot;
}

}  // namespace

void* take_thread_state() {
    const ThreadStateSlot& kept = thread_state_slot();
    if (kept.slot == FLS_OUT_OF_INDEXES)
        return nullptr;
    void* state = FlsGetValue(kept.slot);
    if (state != nullptr)
        FlsSetValue(kept.slot, nullptr);
    return state;
}

bool keep_thread_state(void* state, void (*free_state)(void*)) {
    const ThreadStateSlot& kept = thread_state_slot();
    if (kept.slot == FLS_OUT_OF_INDEXES)
        return false;
    thread_state_free.store(free_state);
    return FlsSetValue(kept.slot, state) != 0;
}

bool is_absolute_path(const char* path) {
    // "\\server\share", "\folder" and "C:\folder" (or with '/'); "C:name" is
    // relative to drive C's current folder, which joining would not keep
    // either, so it counts as absolute.
    bool separator = path[0] == '/' || path[0] == '\\';
    bool drive = path[0] != '\0' && path[1] == ':';
    return separator || drive;
}
