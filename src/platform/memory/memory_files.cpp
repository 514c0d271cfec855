// The memory side of the files: named buffers instead of a folder.
#include "platform/memory/memory_files.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "platform/platform.h"

namespace {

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

flipset_files::Entry* find_entry(const flipset_files* files, const char* name) {
    auto found = files->index.find(name);
    if (found == files->index.end())
        return nullptr;
    // The set is the caller's to change; a const set only looks.
    return const_cast<flipset_files::Entry*>(&files->entries[found->second]);
}

bool put_entry(flipset_files* files, const char* name, unsigned char* data, std::size_t size,
               bool lent) {
    try {
        if (flipset_files::Entry* entry = find_entry(files, name)) {
            if (!entry->lent)
                std::free(entry->data);
            entry->data = data;
            entry->size = size;
            entry->lent = lent;
            return true;
        }
        files->entries.push_back({name, data, size, lent});
        try {
            files->index.emplace(files->entries.back().name, files->entries.size() - 1);
        } catch (...) {
            files->entries.pop_back();
            throw;
        }
        return true;
    } catch (const std::bad_alloc&) {
        if (!lent)
            std::free(data);
        return false;
    }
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
    // In memory a write fails only when memory runs out, and says so.
    file.write_code = FLIPSET_E_OUT_OF_MEMORY;
    file.write_message = 13;  // "not enough memory"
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
    if (files != nullptr)
        for (const flipset_files::Entry& entry : files->entries)
            total += entry.size;
    return total;
}

unsigned char* take_memory_file(flipset_files* files, const char* name, std::size_t* size) {
    *size = 0;
    flipset_files::Entry* entry = find_entry(files, name);
    if (entry == nullptr)
        return nullptr;
    unsigned char* data = entry->data;
    *size = entry->size;
    remove_entry(files, static_cast<std::size_t>(entry - files->entries.data()));
    return data;
}

void remove_entry(flipset_files* files, std::size_t index) {
    // The last entry takes the place of the one removed, as its index changes.
    files->index.erase(files->entries[index].name);
    if (index + 1 != files->entries.size()) {
        files->entries[index] = std::move(files->entries.back());
        files->index[files->entries[index].name] = index;
    }
    files->entries.pop_back();
}

flipset_files::~flipset_files() {
    for (Entry& entry : entries)
        if (!entry.lent)
            std::free(entry.data);
}

