// The memory side of the files: named buffers instead of a folder.
#include "platform/memory/memory_files.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/platform.h"

struct flipset_files {
    struct Entry {
        char* name;
        unsigned char* data;  // never nullptr, so that an empty file has bytes to point at
        std::size_t size;
        bool lent;  // the caller's bytes, read where they are and never freed here
    };
    Entry* entries = nullptr;
    std::size_t count = 0;
    std::size_t capacity = 0;
};

namespace {

flipset_files::Entry* find_entry(const flipset_files* files, const char* name) {
    for (std::size_t i = 0; i < files->count; ++i)
        if (std::strcmp(files->entries[i].name, name) == 0)
            return &files->entries[i];
    return nullptr;
}

void free_data(const flipset_files::Entry& entry) {
    if (!entry.lent)
        std::free(entry.data);
}

// Puts `data` (`size` bytes) into the set under `name`, replacing a file of
// that name: malloc'd and owned from now on, or, when `lent`, the caller's.
// False when out of memory, with `data` freed unless lent.
bool put_entry(flipset_files* files, const char* name, unsigned char* data, std::size_t size,
               bool lent = false) {
    flipset_files::Entry refused{nullptr, data, size, lent};
    if (flipset_files::Entry* entry = find_entry(files, name)) {
        free_data(*entry);
        entry->data = data;
        entry->size = size;
        entry->lent = lent;
        return true;
    }
    if (files->count == files->capacity) {
        std::size_t capacity = files->capacity == 0 ? 16 : files->capacity * 2;
        void* grown = std::realloc(files->entries, capacity * sizeof *files->entries);
        if (grown == nullptr) {
            free_data(refused);
            return false;
        }
        files->entries = static_cast<flipset_files::Entry*>(grown);
        files->capacity = capacity;
    }
    std::size_t length = std::strlen(name);
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy == nullptr) {
        free_data(refused);
        return false;
    }
    std::memcpy(copy, name, length + 1);
    files->entries[files->count++] = {copy, data, size, lent};
    return true;
}

void free_buffer(MemoryBuffer& buffer) {
    std::free(buffer.data);
    buffer = MemoryBuffer{};
}

}  // namespace

bool append_to_buffer(MemoryBuffer& buffer, const void* data, std::size_t size) {
    if (size > buffer.capacity - buffer.size) {
        // Doubling keeps the copies few; the run trims the slack at the end.
        std::size_t capacity = buffer.capacity < 4096 ? 4096 : buffer.capacity;
        while (capacity - buffer.size < size) {
            if (capacity > static_cast<std::size_t>(-1) / 2)
                return false;
            capacity *= 2;
        }
        void* grown = std::realloc(buffer.data, capacity);
        if (grown == nullptr)
            return false;
        buffer.data = static_cast<unsigned char*>(grown);
        buffer.capacity = capacity;
    }
    std::memcpy(buffer.data + buffer.size, data, size);
    buffer.size += size;
    return true;
}

std::FILE* open_memory_for_reading(const MemoryRun& memory, const char* path) {
    if (std::strcmp(path, memory_main_input) == 0)
        return open_memory_reader(memory.main_input, memory.main_input_size);
    const flipset_files::Entry* entry =
        memory.inputs == nullptr ? nullptr : find_entry(memory.inputs, path);
    return entry == nullptr ? nullptr : open_memory_reader(entry->data, entry->size);
}

bool open_memory_output(OutputFile& file, const char* path, int write_code, bool keep_on_failure) {
    reset_output(file, write_code, keep_on_failure);
    std::size_t length = std::strlen(path);
    // The empty name names no file, as on the system.
    if (length == 0 || length >= sizeof file.path)
        return false;
    std::memcpy(file.path, path, length + 1);
    // A guess that cannot be had is no failure: the buffer grows as it must.
    std::size_t expected = file.memory->main_output_size;
    if (expected > 0 && std::strcmp(path, memory_main_output) == 0) {
        void* reserved = std::malloc(expected);
        if (reserved != nullptr) {
            advise_large_buffer(reserved, expected);
            file.pending = MemoryBuffer{static_cast<unsigned char*>(reserved), 0, expected};
        }
    }
    file.stream = open_memory_writer(file.pending);
    if (file.stream == nullptr) {
        free_buffer(file.pending);
        return false;
    }
    std::setvbuf(file.stream, file.buffer, _IOFBF, sizeof file.buffer);
    return true;
}

bool finish_memory_output(OutputFile& file, bool commit) {
    if (file.stream == nullptr)
        return true;
    bool complete = !file.write_failed;
    if (std::fflush(file.stream) != 0 || std::ferror(file.stream))
        complete = false;
    if (!close_memory_writer(file.stream, file.pending))
        complete = false;
    file.stream = nullptr;
    if (!complete || !commit) {
        free_buffer(file.pending);
        return complete;
    }
    // The slack of the doubling goes, so the caller holds no more than the file.
    unsigned char* data = file.pending.data;
    if (data == nullptr || file.pending.size < file.pending.capacity) {
        void* trimmed = std::realloc(data, file.pending.size == 0 ? 1 : file.pending.size);
        if (trimmed != nullptr)
            data = static_cast<unsigned char*>(trimmed);
        else if (data == nullptr)
            return false;
    }
    std::size_t size = file.pending.size;
    file.pending = MemoryBuffer{};
    return put_entry(file.memory->outputs, file.path, data, size);
}

std::size_t total_size(const flipset_files* files) {
    std::size_t total = 0;
    for (std::size_t i = 0; files != nullptr && i < files->count; ++i)
        total += files->entries[i].size;
    return total;
}

unsigned char* take_memory_file(flipset_files* files, const char* name, std::size_t* size) {
    *size = 0;
    flipset_files::Entry* entry = find_entry(files, name);
    if (entry == nullptr)
        return nullptr;
    unsigned char* data = entry->data;
    *size = entry->size;
    std::free(entry->name);
    *entry = files->entries[--files->count];
    return data;
}

// The C API of the sets.

extern "C" flipset_files* flipset_files_new(void) {
    return new (std::nothrow) flipset_files;
}

extern "C" void flipset_files_free(flipset_files* files) {
    if (files == nullptr)
        return;
    for (std::size_t i = 0; i < files->count; ++i) {
        std::free(files->entries[i].name);
        free_data(files->entries[i]);
    }
    std::free(files->entries);
    delete files;
}

extern "C" unsigned char* flipset_files_add(flipset_files* files, const char* name,
                                            const void* data, std::size_t size) {
    if (files == nullptr || name == nullptr)
        return nullptr;
    auto* bytes = static_cast<unsigned char*>(std::calloc(size == 0 ? 1 : size, 1));
    if (bytes == nullptr)
        return nullptr;
    if (data != nullptr && size != 0)
        std::memcpy(bytes, data, size);
    return put_entry(files, name, bytes, size) ? bytes : nullptr;
}

extern "C" int flipset_files_lend(flipset_files* files, const char* name, const void* data,
                                  std::size_t size) {
    static const unsigned char nothing = 0;
    if (files == nullptr || name == nullptr || (data == nullptr && size != 0))
        return -1;
    // The set never writes through the pointer: lent bytes are only read.
    auto* bytes = const_cast<unsigned char*>(data == nullptr ? &nothing
                                                             : static_cast<const unsigned char*>(data));
    return put_entry(files, name, bytes, size, true) ? 0 : -1;
}

extern "C" std::size_t flipset_files_count(const flipset_files* files) {
    return files == nullptr ? 0 : files->count;
}

extern "C" const char* flipset_files_name(const flipset_files* files, std::size_t index) {
    return files == nullptr || index >= files->count ? nullptr : files->entries[index].name;
}

extern "C" const unsigned char* flipset_files_data(const flipset_files* files, std::size_t index,
                                                   std::size_t* size) {
    bool there = files != nullptr && index < files->count;
    if (size != nullptr)
        *size = there ? files->entries[index].size : 0;
    return there ? files->entries[index].data : nullptr;
}
