// The Windows side of the files: outputs written under a temporary name and
// moved into place, inputs, paths. Names arrive as UTF-8 (from the command
// line and from control files) and reach the file system through the
// wide-character calls, so any name works.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

// After windows.h, which it needs.
#include <aclapi.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace {

// Longest name kept in UTF-16, terminator included.
constexpr int max_wide_path = 4096;

bool to_wide(const char* path, wchar_t (&wide)[max_wide_path]) {
    int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, max_wide_path);
    return length > 0;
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
// was: ".out.gif.flipset-XXXXXX".
bool make_temp_path(const char* target, char* temp_path) {
    const char* slash = std::strrchr(target, '/');
    const char* backslash = std::strrchr(target, '\\');
    if (backslash != nullptr && (slash == nullptr || backslash > slash))
        slash = backslash;
    if (slash == nullptr && target[0] != '\0' && target[1] == ':')
        slash = target + 1;  // "C:name": the current folder of drive C
    int folder_length = slash == nullptr ? 0 : static_cast<int>(slash + 1 - target);
    int written = std::snprintf(temp_path, max_path, "%.*s.%.200s.flipset-XXXXXX", folder_length,
                                target, target + folder_length);
    return written >= 0 && written < max_path;
}

void fill_temp_suffix(char* temp_path, unsigned attempt) {
    static const char letters[] =
        "abcdefghijklmnopqrstuvwxyz0123456789";  // one case: names ignore it here
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    unsigned long long bits = static_cast<unsigned long long>(now.QuadPart) ^
                              (static_cast<unsigned long long>(GetCurrentProcessId()) << 40) ^
                              (reinterpret_cast<std::uintptr_t>(temp_path) >> 4) ^
                              (static_cast<unsigned long long>(attempt) * 0x9E3779B97F4A7C15ull);
    char* suffix = temp_path + std::strlen(temp_path) - 6;
    for (int i = 0; i < 6; ++i) {
        bits = bits * 6364136223846793005ull + 1442695040888963407ull;
        suffix[i] = letters[(bits >> 33) % (sizeof letters - 1)];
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

bool create_temp_file(OutputFile& file, bool replacing) {
    if (!make_temp_path(file.path, file.temp_path))
        return false;
    HANDLE handle = INVALID_HANDLE_VALUE;
    for (unsigned attempt = 0; attempt < 100 && handle == INVALID_HANDLE_VALUE; ++attempt) {
        fill_temp_suffix(file.temp_path, attempt);
        wchar_t wide[max_wide_path];
        if (!to_wide(file.temp_path, wide))
            break;
        handle = CreateFileW(wide, GENERIC_WRITE | WRITE_DAC, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    if (handle == INVALID_HANDLE_VALUE) {
        file.temp_path[0] = '\0';
        return false;
    }
    wchar_t replaced[max_wide_path];
    if (replacing && (!to_wide(file.path, replaced) || !keep_access_rules(handle, replaced)))
        file.commit_in_place = true;
    file.stream = stream_of(handle);
    if (file.stream == nullptr) {
        wchar_t wide[max_wide_path];
        if (to_wide(file.temp_path, wide))
            DeleteFileW(wide);
        file.temp_path[0] = '\0';
        return false;
    }
    return true;
}

// Moves the file at `from` onto `to`, replacing it. MoveFileExW cannot
// replace a file that is still open (the input of a split of "_001_.gif",
// shared for deleting); Windows 10's POSIX-style rename can, and is tried
// when the first cannot.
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
    return moved;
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
            opened = create_temp_file(file, true);
        }
    } else if (GetLastError() == ERROR_FILE_NOT_FOUND) {
        opened = create_temp_file(file, false);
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

bool is_absolute_path(const char* path) {
    // "\\server\share", "\folder" and "C:\folder" (or with '/'); "C:name" is
    // relative to drive C's current folder, which joining would not keep
    // either, so it counts as absolute.
    bool separator = path[0] == '/' || path[0] == '\\';
    bool drive = path[0] != '\0' && path[1] == ':';
    return separator || drive;
}
