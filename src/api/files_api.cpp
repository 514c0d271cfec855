// The C API of the sets of files in memory.
#include <cstdlib>
#include <cstring>
#include <new>

#include "flipset.h"
#include "platform/memory/memory_files.h"
#include "api/calls.h"
#include "api/run.h"


// On success *files holds a new, empty set that flipset_files_free releases. The nothrow new turns
// a failed allocation into the null checked below.
extern "C" int flipset_files_new(flipset_files** files, flipset_report* report) {
    if (files == nullptr)
        return refuse_call(report, "no place for the set");
    *files = new (std::nothrow) flipset_files;
    if (*files == nullptr)
        return no_memory_call(report);
    return call_done(report);
}

// Deleting null does nothing, so a null set may be passed here.
extern "C" void flipset_files_free(flipset_files* files) {
    delete files;
}

extern "C" int flipset_files_add(flipset_files* files, const char* name, const void* data,
                                 std::size_t size, unsigned char** bytes, flipset_report* report) {
    // *bytes is cleared first, so after any failure the caller sees null rather than a stale
    // pointer.
    if (bytes != nullptr)
        *bytes = nullptr;
    if (files == nullptr || name == nullptr)
        return refuse_call(report, "no set or no name");
    // At least one byte is allocated, so a zero-size entry still gets a real, distinct pointer.
    // With null data the copy stays zeroed: size 0 allocates 1 byte and stores an entry of size 0.
    auto* copy = static_cast<unsigned char*>(std::calloc(size == 0 ? 1 : size, 1));
    if (copy == nullptr)
        return no_memory_call(report);
    if (data != nullptr && size != 0)
        std::memcpy(copy, data, size);
    if (!put_entry(files, name, copy, size))
        return no_memory_call(report);
    // *bytes is set only after the entry is stored, so it always points at the set's own copy,
    // never at the caller's data.
    if (bytes != nullptr)
        *bytes = copy;
    return call_done(report);
}

// Adopting hands data over to the call. Because a refusal frees it here with std::free, the bytes
// must come from the malloc family, such as flipset_alloc.
extern "C" int flipset_files_adopt(flipset_files* files, const char* name, void* data,
                                   std::size_t size, flipset_report* report) {
    if (files == nullptr || name == nullptr || data == nullptr) {
        std::free(data);
        return refuse_call(report, "no set, no name or no bytes");
    }
    if (!put_entry(files, name, static_cast<unsigned char*>(data), size))
        return no_memory_call(report);
    return call_done(report);
}

// Null data is accepted only with size 0. It is then replaced by a pointer to a static byte, so
// the stored entry's data is never null.
extern "C" int flipset_files_lend(flipset_files* files, const char* name, const void* data,
                                  std::size_t size, flipset_report* report) {
    static const unsigned char nothing = 0;
    if (files == nullptr || name == nullptr || (data == nullptr && size != 0))
        return refuse_call(report, "no set, no name or no bytes");
    // Lent bytes are only ever read: runs read their inputs, and the set
    // neither changes nor frees them.
    auto* bytes = const_cast<unsigned char*>(data == nullptr ? &nothing
                                                             : static_cast<const unsigned char*>(data));
    // The trailing true is the one argument in which a lent entry differs from an added or adopted
    // one.
    if (!put_entry(files, name, bytes, size, true))
        return no_memory_call(report);
    return call_done(report);
}

// A null set counts as empty.
extern "C" std::size_t flipset_files_count(const flipset_files* files) {
    return files == nullptr ? 0 : files->entries.size();
}

// The name belongs to the entry's string and is returned as null for a null set or an index past
// the last entry.
extern "C" const char* flipset_files_name(const flipset_files* files, std::size_t index) {
    return files == nullptr || index >= files->entries.size() ? nullptr
                                                              : files->entries[index].name.c_str();
}

extern "C" const unsigned char* flipset_files_data(const flipset_files* files, std::size_t index,
                                                   std::size_t* size) {
    // When the index is out of range or the set is null, the size is set to 0 and the data to
    // null.
    bool there = files != nullptr && index < files->entries.size();
    if (size != nullptr)
        *size = there ? files->entries[index].size : 0;
    return there ? files->entries[index].data : nullptr;
}

// Both "not found" and null arguments return SIZE_MAX, the value (size_t)-1.
extern "C" std::size_t flipset_files_find(const flipset_files* files, const char* name) {
    if (files == nullptr || name == nullptr)
        return static_cast<std::size_t>(-1);
    const flipset_files::Entry* entry = find_entry(files, name);
    // The index is the entry's distance from the start of the contiguous entries vector; an entry
    // at entries.data() + 2 gives 2.
    return entry == nullptr ? static_cast<std::size_t>(-1)
                            : static_cast<std::size_t>(entry - files->entries.data());
}

// A zero size is rounded up to 1, so success never yields null. Release the result with
// flipset_free.
extern "C" void* flipset_alloc(std::size_t size) {
    return std::malloc(size == 0 ? 1 : size);
}

extern "C" void flipset_free(void* pointer) {
    std::free(pointer);
}

// Each of these helpers fills in the report only when it is non-null, then returns the matching
// API status.
int refuse_call(flipset_report* report, const char* why) {
    if (report != nullptr)
        refuse_edit(*report, why);
    return FLIPSET_FAILED;
}

int no_memory_call(flipset_report* report) {
    if (report != nullptr)
        report_no_memory(*report);
    return FLIPSET_FAILED;
}

int refuse_record_call(flipset_report* report, int code, std::size_t record, const char* field,
                       const char* why) {
    if (report != nullptr)
        refuse_record(*report, code, record, field, why);
    return FLIPSET_FAILED;
}

int call_done(flipset_report* report) {
    if (report != nullptr)
        report_done(*report);
    return FLIPSET_OK;
}
