// The memory side of the files: named buffers instead of a folder.
#include "platform/memory/memory_files.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "platform/platform.h"

namespace {

// Drops what `buffer` holds: frees it, or gives the end of the block it was
// written into back to the next file.
void free_buffer(MemoryBuffer& buffer) {
    if (buffer.blocks != nullptr)
        buffer.blocks->tail_taken = false;
    else
        std::free(buffer.data);
    buffer = MemoryBuffer{};
}

// Adds a block of `size` bytes to the set, the first `fill` of which are
// about to be written; false when out of memory.
bool add_block(flipset_files* files, std::size_t size, std::size_t fill) {
    auto* data = static_cast<unsigned char*>(std::malloc(size));
    if (data == nullptr)
        return false;
    try {
        files->blocks.push_back({data, size, 0, 0});
    } catch (const std::bad_alloc&) {
        std::free(data);
        return false;
    }
    advise_large_buffer(data, size, fill);
    return true;
}

// A block's bytes go once no file lies in it and none is being written at
// its end.
void free_block_if_unused(flipset_files* files, std::size_t index) {
    flipset_files::Block& block = files->blocks[index];
    bool is_tail = index + 1 == files->blocks.size();
    if (block.files == 0 && block.data != nullptr && !(is_tail && files->tail_taken)) {
        std::free(block.data);
        block = {nullptr, 0, 0, 0};
    }
}

// Lets go of an entry's bytes, as it leaves the set or takes new ones.
void release_bytes(flipset_files* files, const flipset_files::Entry& entry) {
    if (entry.lent)
        return;
    if (entry.block == no_block) {
        std::free(entry.data);
        return;
    }
    --files->blocks[entry.block].files;
    free_block_if_unused(files, entry.block);
}

// Starts `buffer` at the end of the set's last block, or in a new block: the
// first of a set is as large as the split's outputs are likely to be
// (`expected`), and each one after that as large as all before, so that the
// blocks stay few. Returns false, leaving `buffer` as it is, when another
// file is being written there or no block can be had; the file is then an
// allocation of its own.
bool start_in_block(flipset_files* files, MemoryBuffer& buffer, std::size_t expected) {
    if (files->tail_taken)
        return false;
    if (files->blocks.empty() || files->blocks.back().data == nullptr ||
        files->blocks.back().used == files->blocks.back().size) {
        std::size_t held = 0;
        for (const flipset_files::Block& block : files->blocks)
            held += block.size;
        // A little more than the input: each output has a header of its own.
        std::size_t first = expected + expected / 8 + 4096;
        bool fresh = files->blocks.empty();
        if (!add_block(files, fresh ? first : std::max<std::size_t>(held, 1u << 16),
                       fresh ? expected : 0))
            return false;
    }
    flipset_files::Block& block = files->blocks.back();
    buffer = MemoryBuffer{block.data + block.used, 0, block.size - block.used, files};
    files->tail_taken = true;
    return true;
}

// Moves a file being written at the end of a block that has no room for
// `more` bytes into a new block, which holds it and what comes after.
bool move_to_new_block(MemoryBuffer& buffer, std::size_t more) {
    flipset_files* files = buffer.blocks;
    std::size_t held = 0;
    for (const flipset_files::Block& block : files->blocks)
        held += block.size;
    std::size_t need = buffer.size + more;
    if (need < buffer.size || need > static_cast<std::size_t>(-1) / 2)
        return false;
    if (!add_block(files, std::max(need * 2, held), 0))
        return false;
    flipset_files::Block& block = files->blocks.back();
    std::memcpy(block.data, buffer.data, buffer.size);
    buffer.data = block.data;
    buffer.capacity = block.size;
    // The block it left may have held nothing but this file.
    free_block_if_unused(files, files->blocks.size() - 2);
    return true;
}

// FNV-1a: names are short, and a split's differ in a digit or two.
std::size_t name_hash(const char* name, std::size_t length) {
    std::uint64_t hash = 14695981039346656037u;
    for (std::size_t i = 0; i < length; ++i) {
        hash ^= static_cast<unsigned char>(name[i]);
        hash *= 1099511628211u;
    }
    return static_cast<std::size_t>(hash);
}

// The slot that holds `name`, or the empty slot where it would go. The
// table must not be empty.
std::size_t find_slot(const flipset_files* files, const char* name, std::size_t length) {
    std::size_t mask = files->slots.size() - 1;
    for (std::size_t slot = name_hash(name, length) & mask;; slot = (slot + 1) & mask) {
        std::size_t held = files->slots[slot];
        if (held == 0)
            return slot;
        const std::string& other = files->entries[held - 1].name;
        if (other.size() == length && std::memcmp(other.data(), name, length) == 0)
            return slot;
    }
}

// Makes room in the index for one more entry; false when out of memory.
bool reserve_slot(flipset_files* files) {
    std::size_t wanted = files->slots.empty() ? 16 : files->slots.size();
    while (wanted / 2 < files->entries.size() + 1)
        wanted *= 2;
    if (wanted == files->slots.size())
        return true;
    try {
        files->slots.assign(wanted, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (std::size_t i = 0; i < files->entries.size(); ++i) {
        const std::string& name = files->entries[i].name;
        files->slots[find_slot(files, name.data(), name.size())] = i + 1;
    }
    return true;
}

// Takes `name` out of the index, moving the entries after it in its run of
// slots up so that every entry is still found from its hash.
void remove_slot(flipset_files* files, const std::string& name) {
    std::size_t mask = files->slots.size() - 1;
    std::size_t hole = find_slot(files, name.data(), name.size());
    files->slots[hole] = 0;
    for (std::size_t slot = (hole + 1) & mask; files->slots[slot] != 0; slot = (slot + 1) & mask) {
        const std::string& moved = files->entries[files->slots[slot] - 1].name;
        std::size_t home = name_hash(moved.data(), moved.size()) & mask;
        // It stays unless the hole lies between its home and where it is.
        bool stays = hole <= slot ? (home > hole && home <= slot) : (home > hole || home <= slot);
        if (!stays) {
            files->slots[hole] = files->slots[slot];
            files->slots[slot] = 0;
            hole = slot;
        }
    }
}

}  // namespace

bool append_to_buffer(MemoryBuffer& buffer, const void* data, std::size_t size) {
    if (size > buffer.capacity - buffer.size && buffer.blocks != nullptr) {
        if (!move_to_new_block(buffer, size))
            return false;
    } else if (size > buffer.capacity - buffer.size) {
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
    if (files->slots.empty())
        return nullptr;
    std::size_t held = files->slots[find_slot(files, name, std::strlen(name))];
    if (held == 0)
        return nullptr;
    // The set is the caller's to change; a const set only looks.
    return const_cast<flipset_files::Entry*>(&files->entries[held - 1]);
}

bool put_entry(flipset_files* files, const char* name, unsigned char* data, std::size_t size,
               bool lent, std::size_t block) {
    flipset_files::Entry added{{}, data, size, lent, block};
    try {
        if (flipset_files::Entry* entry = find_entry(files, name)) {
            // Counted in its block first, so a file that replaces one in the
            // same block never lets the block go.
            if (block != no_block)
                ++files->blocks[block].files;
            flipset_files::Entry replaced = *entry;
            entry->data = data;
            entry->size = size;
            entry->lent = lent;
            entry->block = block;
            release_bytes(files, replaced);
            return true;
        }
        if (!reserve_slot(files))
            throw std::bad_alloc();
        added.name = name;
        files->entries.push_back(std::move(added));
        const std::string& added_name = files->entries.back().name;
        files->slots[find_slot(files, added_name.data(), added_name.size())] =
            files->entries.size();
        if (block != no_block)
            ++files->blocks[block].files;
        return true;
    } catch (const std::bad_alloc&) {
        if (block != no_block)
            free_block_if_unused(files, block);
        else if (!lent)
            std::free(data);
        return false;
    }
}

bool find_memory_input(const MemoryRun& memory, const char* path, const unsigned char** data,
                       std::size_t* size) {
    if (std::strcmp(path, memory_main_input) == 0) {
        *data = memory.main_input;
        *size = memory.main_input_size;
        return true;
    }
    const flipset_files::Entry* entry =
        memory.inputs == nullptr ? nullptr : find_entry(memory.inputs, path);
    if (entry == nullptr)
        return false;
    *data = entry->data;
    *size = entry->size;
    return true;
}

std::FILE* open_memory_for_reading(const MemoryRun& memory, const char* path) {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    return find_memory_input(memory, path, &data, &size) ? open_memory_reader(data, size) : nullptr;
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
    bool main_output = std::strcmp(path, memory_main_output) == 0;
    if (expected > 0 && main_output) {
        void* reserved = std::malloc(expected);
        if (reserved != nullptr) {
            advise_large_buffer(reserved, expected, expected);
            file.pending = MemoryBuffer{static_cast<unsigned char*>(reserved), 0, expected};
        }
    }
    // A split's GIFs (its control file, code 33, is written beside them all
    // along) go one after another into the set's blocks.
    if (file.memory->split_output_size > 0 && !main_output && write_code == 32)
        start_in_block(file.memory->outputs, file.pending, file.memory->split_output_size);
    if (file.kept_writer != nullptr) {
        file.stream = file.kept_writer;
        return true;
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
    if (complete && keep_memory_writer(file.stream, file.pending)) {
        file.kept_writer = file.stream;
    } else {
        if (std::fflush(file.stream) != 0 || std::ferror(file.stream))
            complete = false;
        if (!close_memory_writer(file.stream, file.pending))
            complete = false;
        file.kept_writer = nullptr;
    }
    file.stream = nullptr;
    if (!complete || !commit) {
        free_buffer(file.pending);
        return complete;
    }
    if (flipset_files* files = file.pending.blocks) {
        // The file stays where it was written; the next starts behind it.
        std::size_t size = file.pending.size;
        unsigned char* data = file.pending.data;
        file.pending = MemoryBuffer{};
        files->tail_taken = false;
        files->blocks.back().used += size;
        return put_entry(file.memory->outputs, file.path, data, size, false,
                         files->blocks.size() - 1);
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
    if (entry->block != no_block) {
        // The caller frees what it takes: a file in a block is copied out.
        data = static_cast<unsigned char*>(std::malloc(entry->size == 0 ? 1 : entry->size));
        if (data == nullptr)
            return nullptr;
        std::memcpy(data, entry->data, entry->size);
        release_bytes(files, *entry);
    }
    *size = entry->size;
    remove_entry(files, static_cast<std::size_t>(entry - files->entries.data()));
    return data;
}

void remove_entry(flipset_files* files, std::size_t index) {
    // The last entry takes the place of the one removed, as its index changes.
    remove_slot(files, files->entries[index].name);
    if (index + 1 != files->entries.size()) {
        const std::string& last = files->entries.back().name;
        files->slots[find_slot(files, last.data(), last.size())] = index + 1;
        files->entries[index] = std::move(files->entries.back());
    }
    files->entries.pop_back();
}

flipset_files::~flipset_files() {
    for (Entry& entry : entries)
        if (!entry.lent && entry.block == no_block)
            std::free(entry.data);
    for (Block& block : blocks)
        std::free(block.data);
}

