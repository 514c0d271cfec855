// The Windows side of streams over memory. The C runtime has no streams over
// functions of our own, so each one stands on a temporary file that the
// system keeps in its cache where it can and deletes when it is closed.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>

#include "platform/platform.h"

namespace {

HANDLE create_temp_handle() {
    wchar_t folder[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH || GetTempFileNameW(folder, L"fls", 0, name) == 0)
        return INVALID_HANDLE_VALUE;
    // Nobody else may open it, and it goes when it is closed, however the
    // process ends.
    HANDLE handle = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        DeleteFileW(name);
    return handle;
}

std::FILE* stream_over(HANDLE handle, int flags, const char* mode) {
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* stream = _fdopen(fd, mode);
    if (stream == nullptr)
        _close(fd);
    return stream;
}

}  // namespace

std::FILE* open_memory_reader(const unsigned char* data, std::size_t size) {
    HANDLE handle = create_temp_handle();
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    // Written through the handle, so the stream is untouched until the run
    // sets its buffer.
    for (std::size_t done = 0; done < size;) {
        std::size_t left = size - done;
        DWORD part = left < (1u << 30) ? static_cast<DWORD>(left) : (1u << 30);
        DWORD written = 0;
        if (!WriteFile(handle, data + done, part, &written, nullptr) || written == 0) {
            CloseHandle(handle);
            return nullptr;
        }
        done += written;
    }
    LARGE_INTEGER start = {};
    if (!SetFilePointerEx(handle, start, nullptr, FILE_BEGIN)) {
        CloseHandle(handle);
        return nullptr;
    }
    return stream_over(handle, _O_RDONLY, "rb");
}

std::FILE* open_memory_reader(MemoryReader& bytes) {
    return open_memory_reader(bytes.next, bytes.left);
}

bool reuse_memory_reader(std::FILE*, MemoryReader&, const unsigned char*, std::size_t) {
    // Its bytes are in a temporary file of their own.
    return false;
}

std::FILE* open_memory_writer(MemoryBuffer&) {
    HANDLE handle = create_temp_handle();
    return handle == INVALID_HANDLE_VALUE ? nullptr : stream_over(handle, 0, "w+b");
}

bool close_memory_writer(std::FILE* stream, MemoryBuffer& buffer) {
    bool complete = std::fflush(stream) == 0 && std::fseek(stream, 0, SEEK_SET) == 0;
    unsigned char part[1 << 16];
    while (complete) {
        std::size_t got = std::fread(part, 1, sizeof part, stream);
        if (got == 0) {
            complete = !std::ferror(stream);
            break;
        }
        complete = append_to_buffer(buffer, part, got);
    }
    return std::fclose(stream) == 0 && complete;
}

bool keep_memory_writer(std::FILE*, MemoryBuffer&) {
    // The bytes reach the buffer only as the temporary file is read back,
    // when the writer closes.
    return false;
}

void advise_large_buffer(void*, std::size_t, std::size_t) {
    // The output is read back from its temporary file into the buffer in one
    // pass; there is nothing to tell the system.
}
