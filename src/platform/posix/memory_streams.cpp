// The POSIX side of streams over memory: stdio streams with functions of our
// own behind them (fopencookie), so the core reads and writes them as it does
// files.
#include <stdio_ext.h>
#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/platform.h"

namespace {

ssize_t read_memory(void* cookie, char* buffer, std::size_t size) {
    auto* reader = static_cast<MemoryReader*>(cookie);
    std::size_t count = size < reader->left ? size : reader->left;
    std::memcpy(buffer, reader->next, count);
    reader->next += count;
    reader->left -= count;
    return static_cast<ssize_t>(count);
}

int close_reader(void* cookie) {
    delete static_cast<MemoryReader*>(cookie);
    return 0;
}

ssize_t write_memory(void* cookie, const char* data, std::size_t size) {
    // Fewer bytes than asked is the error that marks the stream as failed.
    if (!append_to_buffer(*static_cast<MemoryBuffer*>(cookie), data, size))
        return 0;
    return static_cast<ssize_t>(size);
}

}  // namespace

std::FILE* open_memory_reader(const unsigned char* data, std::size_t size) {
    auto* reader = new (std::nothrow) MemoryReader{data, size};
    if (reader == nullptr)
        return nullptr;
    cookie_io_functions_t functions = {read_memory, nullptr, nullptr, close_reader};
    std::FILE* stream = fopencookie(reader, "rb", functions);
    if (stream == nullptr)
        delete reader;
    return stream;
}

std::FILE* open_memory_reader(MemoryReader& bytes) {
    // The caller's bytes: nothing to free at the close.
    cookie_io_functions_t functions = {read_memory, nullptr, nullptr, nullptr};
    return fopencookie(&bytes, "rb", functions);
}

bool reuse_memory_reader(std::FILE* stream, MemoryReader& bytes, const unsigned char* data,
                         std::size_t size) {
    // What the stream holds of the last input goes, and its end with it.
    __fpurge(stream);
    std::clearerr(stream);
    bytes = MemoryReader{data, size};
    return true;
}

std::FILE* open_memory_writer(MemoryBuffer& buffer) {
    cookie_io_functions_t functions = {nullptr, write_memory, nullptr, nullptr};
    return fopencookie(&buffer, "wb", functions);
}

bool close_memory_writer(std::FILE* stream, MemoryBuffer&) {
    return std::fclose(stream) == 0;
}

bool keep_memory_writer(std::FILE* stream, MemoryBuffer&) {
    // The writer appends straight to the buffer: once flushed, it holds
    // nothing of the file.
    return std::fflush(stream) == 0 && !std::ferror(stream);
}

void advise_large_buffer(void* data, std::size_t size, std::size_t fill) {
    // Small buffers come from the heap's own pages, which are left alone.
    if (size < (std::size_t{4} << 20))
        return;
    // Only whole pages inside the buffer. A page fault for every 4 KiB of a
    // hundred megabytes costs more than copying them, many times more on a
    // virtual machine; pages of 2 MiB made in one call cost next to nothing.
    auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    auto start = (reinterpret_cast<std::uintptr_t>(data) + page - 1) / page * page;
    auto end = (reinterpret_cast<std::uintptr_t>(data) + size) / page * page;
    auto filled = (reinterpret_cast<std::uintptr_t>(data) + (fill < size ? fill : size)) / page * page;
#if defined(MADV_HUGEPAGE)
    if (end > start)
        madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#endif
#if defined(MADV_POPULATE_WRITE)
    // Kernels before 5.14 refuse it; the pages are then made as they are met.
    if (filled > start)
        madvise(reinterpret_cast<void*>(start), filled - start, MADV_POPULATE_WRITE);
#endif
    (void)start;
    (void)end;
    (void)filled;
}
