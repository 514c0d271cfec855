// flipset._flipset: the C API of include/flipset.h for Python, call for call.
// Every run is the library's; this file only turns Python objects into the
// API's bytes and back. The GIL is released for each run and for copying the
// bytes a run takes in or hands out, so threads run at once. What a run
// takes in is borrowed for its length, and what it hands out stays in the
// library's own buffers, seen through read-only memoryviews. Text and names
// go to the API as UTF-8, with surrogateescape, so that any bytes a control
// file holds come back as they were (as os.fsdecode does for file names).
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "flipset.h"

namespace {

// A name for the type of `object`, for messages.
PyObject* type_name(PyObject* object) {
    // Gets the type's name in two steps: PyObject_Type returns a new reference to the type, and
    // PyType_GetName reads a str from it. The type reference is dropped afterwards. On failure the
    // result is nullptr and a Python exception is set.
    PyObject* type = PyObject_Type(object);
    if (type == nullptr)
        return nullptr;
    PyObject* name = PyType_GetName(reinterpret_cast<PyTypeObject*>(type));
    Py_DECREF(type);
    return name;
}

// Raises a TypeError such as "gif must be bytes-like, not int". If the type name cannot be
// fetched, the exception from that lookup is left set instead, so callers can return failure
// either way.
void type_error(const char* what, const char* expected, PyObject* object) {
    PyObject* name = type_name(object);
    if (name == nullptr)
        return;
    PyErr_Format(PyExc_TypeError, "%s must be %s, not %U", what, expected, name);
    Py_DECREF(name);
}

// Decodes with surrogateescape, so a byte that is not valid UTF-8, such as 0xFF, becomes a lone
// surrogate (U+DCFF). Encoding it again with the same handler, as Lent::take and name_bytes do,
// gives the byte back unchanged.
PyObject* decoded(const char* bytes, std::size_t size) {
    return PyUnicode_DecodeUTF8(bytes, static_cast<Py_ssize_t>(size), "surrogateescape");
}

// Bytes the caller lends for the length of a run: a contiguous view of a
// bytes-like object, or of a copy of it when its memory is not contiguous
// (a strided memoryview). A str is encoded when `text_too` is set.
struct Lent {
    // Filled by PyObject_GetBuffer. It may point into `copy`, so the destructor releases it before
    // dropping `copy`.
    Py_buffer view{};
    // Records whether `view` must be released, since a failed take leaves it unfilled.
    bool held = false;
    // Owns the encoded form of a str or the contiguous bytes copy, whichever backs `view`;
    // otherwise it stays nullptr.
    PyObject* copy = nullptr;

    Lent() = default;
    Lent(const Lent&) = delete;
    Lent& operator=(const Lent&) = delete;
    // Moving hands the view and the copy to the new Lent and leaves the source neither held nor
    // owning. The buffer is then released by one destructor only.
    Lent(Lent&& other) noexcept : view(other.view), held(other.held), copy(other.copy) {
        other.held = false;
        other.copy = nullptr;
    }
    // The order matters: the buffer is released first, then the object that may back it.
    ~Lent() {
        if (held)
            PyBuffer_Release(&view);
        Py_XDECREF(copy);
    }
    const void* data() const {
        return view.buf;
    }
    std::size_t size() const {
        return static_cast<std::size_t>(view.len);
    }

    // Returns true with `view` filled, or false with a Python exception set. A str is accepted
    // only when `text_too` is set, and it is encoded first. Anything else must export a buffer. On
    // a failure, the destructor frees whatever `copy` already holds.
    bool take(PyObject* object, const char* what, bool text_too) {
        PyObject* source = object;
        if (text_too && PyUnicode_Check(object)) {
            copy = PyUnicode_AsEncodedString(object, "utf-8", "surrogateescape");
            if (copy == nullptr)
                return false;
            source = copy;
        } else if (!PyObject_CheckBuffer(object)) {
            type_error(what, text_too ? "str or bytes-like" : "bytes-like", object);
            return false;
        }
        // PyBUF_SIMPLE asks for plain contiguous bytes. An exporter that cannot give them, such as
        // a strided memoryview, raises BufferError.
        if (PyObject_GetBuffer(source, &view, PyBUF_SIMPLE) == 0) {
            held = true;
            return true;
        }
        // Only a BufferError means the memory layout was the problem. Any other error, MemoryError
        // for example, passes to the caller as it is.
        if (!PyErr_ExceptionMatches(PyExc_BufferError))
            return false;
        PyErr_Clear();
        // PyBytes_FromObject copies any buffer, contiguous or not, into a new bytes object. A
        // bytes object's buffer always satisfies PyBUF_SIMPLE.
        copy = PyBytes_FromObject(source);
        if (copy == nullptr || PyObject_GetBuffer(copy, &view, PyBUF_SIMPLE) != 0)
            return false;
        held = true;
        return true;
    }
};

// A name for the C API: a str (encoded) or bytes, without a NUL byte, which
// no C string can carry. Returns a new bytes object, or nullptr.
PyObject* name_bytes(PyObject* name, const char* what) {
    // The caller owns exactly one reference to the result on success, whether the name was encoded
    // or passed through.
    PyObject* bytes = nullptr;
    if (PyUnicode_Check(name)) {
        bytes = PyUnicode_AsEncodedString(name, "utf-8", "surrogateescape");
    } else if (PyBytes_Check(name)) {
        // A bytes name is returned itself, so it gets its own reference, just as an encoded str is
        // a new object.
        Py_INCREF(name);
        bytes = name;
    } else {
        type_error(what, "str or bytes", name);
        return nullptr;
    }
    if (bytes == nullptr)
        return nullptr;
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(bytes, &data, &size) != 0) {
        Py_DECREF(bytes);
        return nullptr;
    }
    // A C string would end at the first NUL, so a name like "a\0b.gif" would reach the library as
    // "a". Such a name is refused with a ValueError.
    if (std::memchr(data, '\0', static_cast<std::size_t>(size)) != nullptr) {
        PyErr_Format(PyExc_ValueError, "%s holds a NUL character", what);
        Py_DECREF(bytes);
        return nullptr;
    }
    return bytes;
}

// (status, code, line, text)
PyObject* report_tuple(const flipset_report& report) {
    // The report text is a NUL-terminated C string, decoded like every name. The "N" code hands
    // the text reference to the tuple, so it is not dropped here.
    PyObject* text = decoded(report.text, std::strlen(report.text));
    if (text == nullptr)
        return nullptr;
    return Py_BuildValue("(iiiN)", report.status, report.code, report.line, text);
}

// Bytes objects for what a run handed out, filled with the GIL released:
// results made on request as `bytes`, the library's memory freed at once.
struct Copies {
    // One deferred memcpy. `to` is the storage of a new bytes object, `from` is the library's
    // memory, and `size` is the length of both.
    struct Copy {
        char* to;
        const unsigned char* from;
        std::size_t size;
    };
    std::vector<Copy> copies;

    // Creates the bytes object with the GIL held, since object creation needs it, but with
    // unfilled contents. It then queues the copy. Until run() is called, the object holds no
    // meaningful bytes. On allocation failure it returns nullptr and queues nothing.
    PyObject* bytes_for(const unsigned char* from, std::size_t size) {
        PyObject* bytes = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size));
        if (bytes != nullptr)
            copies.push_back({PyBytes_AsString(bytes), from, size});
        return bytes;
    }
    // Does every queued copy in one stretch without the GIL. Only raw memory already allocated is
    // touched there, never a Python object. Empty results are skipped, so a null source with size
    // zero never reaches memcpy.
    void run() {
        Py_BEGIN_ALLOW_THREADS;
        for (const Copy& copy : copies)
            if (copy.size != 0)
                std::memcpy(copy.to, copy.from, copy.size);
        Py_END_ALLOW_THREADS;
    }
};

// Results without a copy: a read-only buffer over bytes the library handed
// out, which lives as long as `owner` (a capsule that frees them with the
// library's own call). The library's large-page buffers stay where they are;
// a result is a memoryview of one of these.
struct Memory {
    // `owner` is a strong reference that keeps the library's memory alive. `data` and `size`
    // describe the bytes the memoryview exports.
    PyObject_HEAD
    PyObject* owner;
    const unsigned char* data;
    Py_ssize_t size;
};

// Created once in exec_module and used by view_of for every result that is not copied.
PyTypeObject* memory_type = nullptr;

// The readonly argument of 1 makes the export read-only, so a request for a writable buffer fails
// with BufferError. The const_cast only fits the pointer into Py_buffer's field. Passing `self` as
// the exporter makes each view hold this object, and through it the owner.
int memory_getbuffer(PyObject* self, Py_buffer* view, int flags) {
    auto* memory = reinterpret_cast<Memory*>(self);
    return PyBuffer_FillInfo(view, self, const_cast<unsigned char*>(memory->data), memory->size,
                             1, flags);
}

// Instances of a heap type hold a reference to their type, so that reference is dropped after the
// object is freed. Dropping `owner` may free the library's memory, when this was its last view.
void memory_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    Py_XDECREF(reinterpret_cast<Memory*>(self)->owner);
    // The free function is fetched from the type's slot, because the type comes from a spec.
    auto free_object = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
    free_object(self);
    Py_DECREF(type);
}

// Only buffer export, dealloc and a docstring are defined, so a Memory object is of use only
// through a memoryview.
PyType_Slot memory_slots[] = {
    {Py_bf_getbuffer, reinterpret_cast<void*>(memory_getbuffer)},
    {Py_tp_dealloc, reinterpret_cast<void*>(memory_dealloc)},
    {Py_tp_doc, const_cast<char*>("Bytes the flipset library holds; seen through a memoryview.")},
    {0, nullptr},
};

// DISALLOW_INSTANTIATION keeps Python code from calling Memory(). Only view_of makes instances, so
// `owner` and `data` are always set. The item size of 0 makes it a fixed-size object.
PyType_Spec memory_spec = {
    "flipset._flipset.Memory",
    sizeof(Memory),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    memory_slots,
};

// A memoryview of `size` bytes at `data`, which `owner` keeps alive.
PyObject* view_of(PyObject* owner, const unsigned char* data, std::size_t size) {
    // An empty result may arrive with a null pointer. Pointing the view at this byte, with size 0,
    // gives the export a real address.
    static const unsigned char nothing = 0;
    // Allocation goes through the type's tp_alloc slot, since the type was built from a spec. A
    // failure returns nullptr with MemoryError set.
    auto* memory = reinterpret_cast<Memory*>(
        reinterpret_cast<allocfunc>(PyType_GetSlot(memory_type, Py_tp_alloc))(memory_type, 0));
    if (memory == nullptr)
        return nullptr;
    memory->owner = Py_NewRef(owner);
    memory->data = data == nullptr ? &nothing : data;
    memory->size = static_cast<Py_ssize_t>(size);
    // The memoryview holds a reference to the Memory object through its buffer. Once the local
    // reference is dropped, the chain is memoryview to Memory to owner capsule to library memory.
    // The last view to go frees all of them.
    PyObject* view = PyMemoryView_FromObject(reinterpret_cast<PyObject*>(memory));
    Py_DECREF(memory);
    return view;
}

// PyCapsule_GetPointer checks these names, so a capsule of one kind cannot be read as another.
const char set_capsule[] = "flipset._flipset.files";
const char block_capsule[] = "flipset._flipset.block";

// The capsule's destructor hands the set to the library's own free call. It runs when the last
// Memory that holds the capsule goes.
void free_set(PyObject* capsule) {
    flipset_files_free(static_cast<flipset_files*>(PyCapsule_GetPointer(capsule, set_capsule)));
}

// Frees a GIF that assemble or assemble_records handed out, once no view of it remains.
void free_block(PyObject* capsule) {
    flipset_free(PyCapsule_GetPointer(capsule, block_capsule));
}

// What a run hands back: memoryviews over the library's buffers, or, with
// `copy`, bytes of their own.
struct Results {
    // Chosen per call by the `copy` keyword; see run_options.
    bool copy;
    Copies copies;
    // The capsule shared by every view of one run. view_of gives each view its own reference, and
    // the destructor drops this one, so the memory lives until the last view goes. It stays
    // nullptr in copy mode.
    PyObject* owner = nullptr;

    explicit Results(bool copy_) : copy(copy_) {}
    Results(const Results&) = delete;
    Results& operator=(const Results&) = delete;
    ~Results() {
        Py_XDECREF(owner);
    }
    // In copy mode this returns a bytes object that finish() fills later. Otherwise it returns a
    // memoryview straight over `data`.
    PyObject* result(const unsigned char* data, std::size_t size) {
        return copy ? copies.bytes_for(data, size) : view_of(owner, data, size);
    }
    // Must run after every result is made and before any is returned. Until then, copy-mode bytes
    // hold unfilled memory. It must also run while the library's memory is still alive.
    void finish() {
        if (copy)
            copies.run();
    }
};

// A file set for the length of a call, unless a capsule takes it over.
struct FileSet {
    // Stays nullptr if flipset_files_new could not make a set. Every user checks this and raises
    // MemoryError.
    flipset_files* set = nullptr;
    FileSet() {
        flipset_files_new(&set, nullptr);
    }
    FileSet(const FileSet&) = delete;
    FileSet& operator=(const FileSet&) = delete;
    // After capsule() has taken the set, `set` is nullptr here, and the capsule alone frees it.
    ~FileSet() {
        flipset_files_free(set);
    }
    // A capsule that frees the set when the last view of its files goes.
    PyObject* capsule() {
        // On success the capsule owns the set, and this FileSet forgets it. If the capsule cannot
        // be made, the set stays here and is freed on return.
        PyObject* owner = PyCapsule_New(set, set_capsule, free_set);
        if (owner != nullptr)
            set = nullptr;
        return owner;
    }
};

// The files of a Python mapping, lent to a set for the length of a call:
// names as bytes, and every value's buffer held until the set is gone.
struct LentFiles {
    // The item tuples, kept so that each name and value object lives as long as the call.
    std::vector<PyObject*> pairs;
    // Encoded names, whose C strings are handed to flipset_files_lend.
    std::vector<PyObject*> names;
    // One Lent per file, holding the buffer the set points into.
    std::vector<Lent> contents;
    FileSet files;

    LentFiles() = default;
    LentFiles(const LentFiles&) = delete;
    LentFiles& operator=(const LentFiles&) = delete;
    // The body runs before the members are destroyed. The set is freed first, then the names and
    // pairs. The Lents release their buffers last, when `contents` is destroyed.
    ~LentFiles() {
        // The set goes first: it may still point into the buffers.
        flipset_files_free(files.set);
        files.set = nullptr;
        // Dropping the pairs before the Lents does not free lent memory. Each Py_buffer holds its
        // own reference to the object that exported it.
        for (PyObject* name : names)
            Py_DECREF(name);
        for (PyObject* pair : pairs)
            Py_DECREF(pair);
    }

    // Lends every item of `mapping` to the set, stopping at the first failure with an exception
    // set. Items already lent stay in the set and are freed with it. A failed set allocation is
    // reported as MemoryError before any item is read.
    bool take(PyObject* mapping, const char* what) {
        if (files.set == nullptr) {
            PyErr_NoMemory();
            return false;
        }
        PyObject* items = PyMapping_Items(mapping);
        if (items == nullptr)
            return false;
        // PyMapping_Items returns a list, so a negative size can only mean an error is already
        // set.
        Py_ssize_t count = PyList_Size(items);
        // No reallocation: a Lent's view must not move while it is lent.
        contents.reserve(static_cast<std::size_t>(count < 0 ? 0 : count));
        PyObject* seen = PySet_New(nullptr);
        // `good` starts false if the count failed or the set of seen names could not be made.
        // Either way an exception is already set.
        bool good = count >= 0 && seen != nullptr;
        for (Py_ssize_t i = 0; good && i < count; ++i)
            good = take_item(PyList_GetItem(items, i), seen, what);
        Py_DECREF(items);
        Py_XDECREF(seen);
        return good;
    }

    // One item of items(): a pair of any sequence type, as dict() takes them.
    bool take_item(PyObject* item, PyObject* seen, const char* what) {
        // Any iterable of two works, so ["a.gif", b"..."] is as good as a tuple. Three values
        // gives "files.items() must give pairs of a name and bytes, not 3 values".
        PyObject* pair = PySequence_Tuple(item);
        if (pair != nullptr && PyTuple_Size(pair) != 2) {
            PyErr_Format(PyExc_TypeError,
                         "%s.items() must give pairs of a name and bytes, not %zd values", what,
                         PyTuple_Size(pair));
            Py_CLEAR(pair);
        }
        if (pair == nullptr)
            return false;
        // The pair is stored before any further check, so every later failure still drops it in
        // the destructor.
        pairs.push_back(pair);
        PyObject* name = PyTuple_GetItem(pair, 0);
        PyObject* bytes = name_bytes(name, "a file name");
        if (bytes == nullptr)
            return false;
        names.push_back(bytes);
        // "a.gif" and b"a.gif" are one file to the library: one would hide the other.
        int known = PySet_Contains(seen, bytes);
        // PySet_Contains returns 1, 0 or -1, and PySet_Add is reached only for a new name. `known`
        // ends as 0 for a fresh name, positive for a repeat, or negative for an error. Example:
        // {"a.gif": x, b"a.gif": y} encodes both keys to the same bytes, so the second gives 1 and
        // a ValueError.
        if (known == 0)
            known = PySet_Add(seen, bytes);
        if (known != 0) {
            if (known > 0)
                PyErr_Format(PyExc_ValueError,
                             "%s names the file %R twice (as str and as bytes)", what, bytes);
            return false;
        }
        // The Lent is added before it is filled, so a half-taken buffer is still released by
        // `contents`.
        contents.emplace_back();
        PyObject* value = PyTuple_GetItem(pair, 1);
        if (!contents.back().take(value, "a file's contents", false)) {
            // A TypeError from take is replaced by one naming the key, such as "files['a.gif']
            // must be bytes-like, not int". Other errors, like MemoryError, are kept as they are.
            if (PyErr_ExceptionMatches(PyExc_TypeError)) {
                PyErr_Clear();
                PyObject* kind = type_name(value);
                if (kind != nullptr) {
                    PyErr_Format(PyExc_TypeError, "%s[%R] must be bytes-like, not %U", what, name,
                                 kind);
                    Py_DECREF(kind);
                }
            }
            return false;
        }
        // Lent, not copied: `contents` holds the buffer until the set is gone.
        if (flipset_files_lend(files.set, PyBytes_AsString(bytes), contents.back().data(),
                               contents.back().size(), nullptr) != FLIPSET_OK) {
            // Every failed lend is reported as MemoryError.
            PyErr_NoMemory();
            return false;
        }
        return true;
    }
};

// The keywords of the calls that run: `copy` (results as bytes), `progress`
// (a callable), `drop_extensions`.
struct RunOptions {
    // Both flags default to off, and no progress callable is set.
    bool copy = false;
    bool drop_extensions = false;
    // Borrowed from the kwargs dict, which the interpreter keeps alive for the length of the call.
    PyObject* progress = nullptr;  // borrowed
};

// `copy_too` and `drop_too` say which keywords this call accepts; `progress` is accepted by every
// call. Any other keyword raises a TypeError, worded like Python's own. `kwargs` is nullptr when
// the call has no keywords.
bool run_options(PyObject* kwargs, const char* call, RunOptions& options, bool copy_too,
                 bool drop_too) {
    if (kwargs == nullptr)
        return true;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    Py_ssize_t position = 0;
    while (PyDict_Next(kwargs, &position, &key, &value)) {
        bool* flag = nullptr;
        if (PyUnicode_Check(key) && PyUnicode_CompareWithASCIIString(key, "progress") == 0) {
            // Passing progress=None is the same as leaving it out.
            if (value != Py_None && !PyCallable_Check(value)) {
                type_error("progress", "callable or None", value);
                return false;
            }
            options.progress = value == Py_None ? nullptr : value;
            continue;
        }
        if (copy_too && PyUnicode_Check(key) && PyUnicode_CompareWithASCIIString(key, "copy") == 0)
            flag = &options.copy;
        else if (drop_too && PyUnicode_Check(key) &&
                 PyUnicode_CompareWithASCIIString(key, "drop_extensions") == 0)
            flag = &options.drop_extensions;
        if (flag == nullptr) {
            PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument %R", call, key);
            return false;
        }
        // Truth is tested as bool() would test it, so copy=1 counts as True and copy=[] as False.
        // An exception from __bool__ fails the call.
        int truth = PyObject_IsTrue(value);
        if (truth < 0)
            return false;
        *flag = truth != 0;
    }
    return true;
}

// A run with the GIL released, which the library's progress calls reach:
// they call the caller's `progress` with the GIL, and on the main thread
// look for signals every few hundredths of a second, so that Ctrl-C stops
// a long run within a frame (or a few megabytes of one). An exception
// raised there stops the run; the call then raises it.
struct Unlocked {
    // Zeroed, then filled. `size` tells the library how long this struct is.
    flipset_options options{};
    // The borrowed `progress` from RunOptions, or nullptr.
    PyObject* callback = nullptr;
    bool main_thread = false;
    // Set by release() and used by acquire(). The two must alternate, starting with release, and
    // nothing may touch Python between them.
    PyThreadState* state = nullptr;
    // When signals were last checked. This paces the checks when no callback is set.
    std::chrono::steady_clock::time_point last_look{};
    // True when the last progress call stopped the run with an exception set. Each caller checks
    // it after acquire and returns nullptr, so the exception propagates.
    bool raised = false;

    explicit Unlocked(const RunOptions& run) : callback(run.progress) {
        options.size = sizeof options;
        options.progress = progress;
        options.progress_data = this;
        options.drop_extensions = run.drop_extensions ? 1 : 0;
        // Fixed when the run starts, since a run stays on the thread that began it.
        main_thread = PyThread_get_thread_ident() == main_thread_ident;
        last_look = std::chrono::steady_clock::now();
    }
    void release() {
        state = PyEval_SaveThread();
    }
    void acquire() {
        PyEval_RestoreThread(state);
        state = nullptr;
    }

    // The library calls this from a run that does not hold the GIL. Without a callback, a thread
    // other than the main one has nothing to do, since only the main thread handles signals. The
    // main thread then checks at most once per 20 ms: with calls 5 ms apart, one call in four
    // takes the GIL. With a callback, every call takes the GIL and calls progress(frames, bytes).
    static int progress(void* data, std::size_t frames, std::size_t bytes) {
        auto* self = static_cast<Unlocked*>(data);
        if (self->callback == nullptr) {
            if (!self->main_thread)
                return 0;
            auto now = std::chrono::steady_clock::now();
            if (now - self->last_look < std::chrono::milliseconds(20))
                return 0;
            self->last_look = now;
        }
        // The GIL must be held before any Python API is used.
        self->acquire();
        // PyErr_CheckSignals runs the Python signal handlers. After Ctrl-C it returns -1 with
        // KeyboardInterrupt set, so the callback is skipped and the run stops.
        bool stop = self->main_thread && PyErr_CheckSignals() != 0;
        if (!stop && self->callback != nullptr) {
            PyObject* result = PyObject_CallFunction(self->callback, "nn",
                                                     static_cast<Py_ssize_t>(frames),
                                                     static_cast<Py_ssize_t>(bytes));
            // Only an exception from the callback stops the run. Its return value is discarded,
            // whatever it is.
            stop = result == nullptr;
            Py_XDECREF(result);
        }
        self->raised = stop;
        // The GIL is released again before control returns to the library. A return of 1 stops the
        // run.
        self->release();
        return stop ? 1 : 0;
    }

    // Set once in exec_module from threading.main_thread().ident, and compared with
    // PyThread_get_thread_ident when a run starts.
    static unsigned long main_thread_ident;
};

unsigned long Unlocked::main_thread_ident = 0;

// ---- Records ----
// In Python: Header, Frame and Extension objects of the package; the C
// records they came from ride along in a capsule, so that the facts a split
// or a look read stay with them through the edits.

const char records_capsule[] = "flipset._flipset.animation";

// The destructor of a records capsule: the library frees the animation once the package drops the
// last tuple that carries the capsule.
void free_records(PyObject* capsule) {
    flipset_animation_free(
        static_cast<flipset_animation*>(PyCapsule_GetPointer(capsule, records_capsule)));
}

// Owns C records for the length of a call.
struct Records {
    // Freed with the library's call unless records_tuple hands it to a capsule, which leaves
    // nullptr here.
    flipset_animation* animation = nullptr;
    Records() = default;
    Records(const Records&) = delete;
    Records& operator=(const Records&) = delete;
    ~Records() {
        flipset_animation_free(animation);
    }
};

// A negative value means the fact is unknown and maps to None. For example, -1 becomes None and 0
// becomes 0.
PyObject* fact(long value) {
    return value < 0 ? Py_NewRef(Py_None) : PyLong_FromLong(value);
}

// Like fact, but known values become booleans: -1 gives None, 0 gives False, and any positive
// value gives True.
PyObject* flag_fact(long value) {
    return value < 0 ? Py_NewRef(Py_None) : PyBool_FromLong(value);
}

// A record with no name gives "". Names are decoded with surrogateescape, so their bytes survive
// the round trip to set_record_name.
PyObject* record_name(const flipset_animation* animation, std::size_t record) {
    const char* name = flipset_get_name(animation, record);
    return decoded(name == nullptr ? "" : name, name == nullptr ? 0 : std::strlen(name));
}

// (header, frames, extensions, capsule): the records as tuples for the
// package, and a capsule that takes over `records`.
PyObject* records_tuple(Records& records) {
    // Record 0 is the header and records 1 to count are the frames. A frame in this tuple at list
    // index i is record i + 1.
    const flipset_animation* a = records.animation;
    // Play-once maps to None, the reverse of set_number with `none_is_play_once`.
    long loop = flipset_get(a, 0, FLIPSET_LOOPCOUNT);
    // The header tuple is (filename, sizex, sizey, background, ratio, loopcount, line, screen
    // width, screen height). "N" takes over the objects built inline, and "l" converts the plain
    // numbers.
    PyObject* header = Py_BuildValue(
        "(NllllNlNN)", record_name(a, 0), flipset_get(a, 0, FLIPSET_SIZEX),
        flipset_get(a, 0, FLIPSET_SIZEY), flipset_get(a, 0, FLIPSET_BACKGROUND),
        flipset_get(a, 0, FLIPSET_RATIO),
        loop == FLIPSET_PLAY_ONCE ? Py_NewRef(Py_None) : PyLong_FromLong(loop),
        flipset_get(a, 0, FLIPSET_LINE), fact(flipset_get(a, 0, FLIPSET_SCREEN_WIDTH)),
        fact(flipset_get(a, 0, FLIPSET_SCREEN_HEIGHT)));
    std::size_t count = flipset_frame_count(a);
    PyObject* frames = PyList_New(static_cast<Py_ssize_t>(count));
    // The loop stops once the header or the list has failed. A frame's line number is always an
    // int, while width, height and the three flags may be unknown.
    for (std::size_t i = 1; header != nullptr && frames != nullptr && i <= count; ++i) {
        PyObject* frame = Py_BuildValue(
            "(NlllllllNNNNNN)", record_name(a, i), flipset_get(a, i, FLIPSET_POSX),
            flipset_get(a, i, FLIPSET_POSY), flipset_get(a, i, FLIPSET_LOCALCOLOR),
            flipset_get(a, i, FLIPSET_DISPOSAL), flipset_get(a, i, FLIPSET_INPUT),
            flipset_get(a, i, FLIPSET_DELAY), flipset_get(a, i, FLIPSET_TRANSPAR),
            PyLong_FromLong(flipset_get(a, i, FLIPSET_LINE)),
            fact(flipset_get(a, i, FLIPSET_WIDTH)), fact(flipset_get(a, i, FLIPSET_HEIGHT)),
            flag_fact(flipset_get(a, i, FLIPSET_OWN_COLORS)),
            flag_fact(flipset_get(a, i, FLIPSET_TRANSPARENT)),
            flag_fact(flipset_get(a, i, FLIPSET_DEPENDS)));
        // On failure the whole list goes, and this also ends the loop. A list whose slots are not
        // all filled can still be dropped, since its empty slots are skipped when it is freed.
        if (frame == nullptr)
            Py_CLEAR(frames);
        else
            PyList_SetItem(frames, static_cast<Py_ssize_t>(i - 1), frame);
    }
    std::size_t extension_count = flipset_extension_count(a);
    PyObject* extensions = PyList_New(static_cast<Py_ssize_t>(extension_count));
    for (std::size_t i = 0; extensions != nullptr && i < extension_count; ++i) {
        int label = 0;
        std::size_t before = 0;
        const unsigned char* data = nullptr;
        std::size_t size = 0;
        // Each extension gives its label, the place it stands before, and its bytes. "y#" copies
        // the bytes, so the tuple does not depend on the animation's memory.
        flipset_extension(a, i, &label, &before, &data, &size);
        PyObject* extension =
            Py_BuildValue("(iny#)", label, static_cast<Py_ssize_t>(before),
                          reinterpret_cast<const char*>(data), static_cast<Py_ssize_t>(size));
        if (extension == nullptr)
            Py_CLEAR(extensions);
        else
            PyList_SetItem(extensions, static_cast<Py_ssize_t>(i), extension);
    }
    // The capsule is made only when all three parts were built, and on success it takes over the
    // animation.
    PyObject* capsule = nullptr;
    if (header != nullptr && frames != nullptr && extensions != nullptr) {
        capsule = PyCapsule_New(records.animation, records_capsule, free_records);
        if (capsule != nullptr)
            records.animation = nullptr;
    }
    // On failure, `records` still owns the animation and frees it on return.
    if (capsule == nullptr) {
        Py_XDECREF(header);
        Py_XDECREF(frames);
        Py_XDECREF(extensions);
        return nullptr;
    }
    // "N" takes over all four references, so none are dropped here.
    return Py_BuildValue("(NNNN)", header, frames, extensions, capsule);
}

// The ValueError of a value no GIF can hold, or of a name no control file
// can hold, naming the record and the field from the library's report.
void record_error(const flipset_report& report) {
    // Builds the message from the library's report: the text is decoded, stripped of surrounding
    // whitespace such as a trailing newline, then prefixed with the record and field.
    PyObject* text = decoded(report.text, std::strlen(report.text));
    if (text == nullptr)
        return;
    PyObject* stripped = PyObject_CallMethod(text, "strip", nullptr);
    Py_DECREF(text);
    if (stripped == nullptr)
        return;
    // A negative record means no record is involved, record 0 is the header, and record n is frame
    // n. That frame is named by its list index n - 1. Example: record 3, field delay gives
    // "animation.frames[2].delay (frame 3): ...".
    if (report.record < 0)
        PyErr_Format(PyExc_ValueError, "%U", stripped);
    else if (report.record == 0)
        PyErr_Format(PyExc_ValueError, "animation.header.%s: %U", report.field, stripped);
    else
        PyErr_Format(PyExc_ValueError, "animation.frames[%ld].%s (frame %ld): %U",
                     report.record - 1, report.field, report.record, stripped);
    Py_DECREF(stripped);
}

// Raises what a failed records call reported.
void raise_report(const flipset_report& report) {
    // Running out of memory becomes MemoryError, and every other failure becomes the ValueError of
    // record_error.
    if (report.code == FLIPSET_E_OUT_OF_MEMORY) {
        PyErr_NoMemory();
        return;
    }
    record_error(report);
}

// Copies the int attribute `field` of `record` into the C record, as a
// control text can hold it: 32 bits.
bool set_number(PyObject* record, const char* record_name_, const char* field,
                flipset_animation* animation, std::size_t index, flipset_field which,
                bool none_is_play_once = false) {
    // Only a real int is accepted. bool is refused even though it is an int subclass, so True
    // never becomes 1. None is accepted only with `none_is_play_once`, that is for loopcount.
    PyObject* value = PyObject_GetAttrString(record, field);
    if (value == nullptr)
        return false;
    long number = 0;
    bool good = false;
    if (none_is_play_once && value == Py_None) {
        number = FLIPSET_PLAY_ONCE;
        good = true;
    } else if (!PyLong_Check(value) || PyBool_Check(value)) {
        PyObject* kind = type_name(value);
        if (kind != nullptr) {
            PyErr_Format(PyExc_TypeError, "%s.%s must be int%s, not %U", record_name_, field,
                         none_is_play_once ? " or None" : "", kind);
            Py_DECREF(kind);
        }
    } else {
        int overflow = 0;
        number = PyLong_AsLongAndOverflow(value, &overflow);
        // The records hold 32 bits, so 2**31 is a ValueError even where long is 64 bits. On a
        // platform with a 32-bit long, the overflow flag catches it first.
        if (overflow != 0 || number < INT_MIN || number > INT_MAX)
            PyErr_Format(PyExc_ValueError, "%s.%s is %R, outside the 32-bit range of the records",
                         record_name_, field, value);
        else
            good = !(number == -1 && PyErr_Occurred());
    }
    Py_DECREF(value);
    if (!good)
        return false;
    flipset_report report;
    // A value inside the 32-bit range can still be refused by the library, whose report names the
    // record and field.
    if (flipset_set(animation, index, which, number, &report) != FLIPSET_OK) {
        raise_report(report);
        return false;
    }
    return true;
}

bool set_record_name(PyObject* record, const char* record_name_, flipset_animation* animation,
                     std::size_t index) {
    PyObject* value = PyObject_GetAttrString(record, "filename");
    if (value == nullptr)
        return false;
    // Holds a prefix like "animation.frames[3].filename" for messages. snprintf cuts anything
    // longer than the buffer.
    char what[64];
    PyOS_snprintf(what, sizeof what, "%s.filename", record_name_);
    PyObject* bytes = name_bytes(value, what);
    Py_DECREF(value);
    if (bytes == nullptr)
        return false;
    flipset_report report;
    // The length is passed with the name; name_bytes has already refused any NUL inside it.
    int status = flipset_set_name(animation, index, PyBytes_AsString(bytes),
                                  static_cast<std::size_t>(PyBytes_Size(bytes)), &report);
    Py_DECREF(bytes);
    if (status != FLIPSET_OK) {
        raise_report(report);
        return false;
    }
    return true;
}

// C records from the package's (header, frames, extensions, capsule): a
// copy of the capsule's records when given (the package gives it while the
// frames are the very ones they were made with, so the facts still hold),
// with every name, field and extension set from the Python objects.
bool records_from(PyObject* records_object, Records& records) {
    PyObject *header = nullptr, *frames_object = nullptr, *extensions_object = nullptr,
             *capsule = nullptr;
    // The "OOOO" format requires a tuple of exactly four items, so a list or a wrong length raises
    // TypeError.
    if (!PyArg_ParseTuple(records_object, "OOOO:records", &header, &frames_object,
                          &extensions_object, &capsule))
        return false;
    // Both sequences are copied to lists, so the indices and the count stay fixed while the
    // records are filled.
    PyObject* frames = PySequence_List(frames_object);
    if (frames == nullptr)
        return false;
    PyObject* extensions = PySequence_List(extensions_object);
    if (extensions == nullptr) {
        Py_DECREF(frames);
        return false;
    }
    std::size_t count = static_cast<std::size_t>(PyList_Size(frames));
    flipset_report report;
    int status = FLIPSET_OK;
    // The capsule's records are copied only when they are records capsules with the same frame
    // count. Otherwise the records start fresh, without facts. Example: split gives 5 frames, the
    // package drops one, and the count 4 no longer matches 5, so new records are made.
    if (capsule != Py_None) {
        auto* source =
            static_cast<flipset_animation*>(PyCapsule_GetPointer(capsule, records_capsule));
        if (source != nullptr && flipset_frame_count(source) == count)
            status = flipset_animation_copy(source, &records.animation, &report);
        // A capsule of the wrong kind leaves an error from PyCapsule_GetPointer. It is discarded,
        // and fresh records are made instead.
        PyErr_Clear();
    }
    // Fresh records are made only when no copy was made and no copy failed. A failed copy keeps
    // its status and raises below.
    if (records.animation == nullptr && status == FLIPSET_OK)
        status = flipset_animation_new(count, &records.animation, &report);
    bool good = status == FLIPSET_OK;
    if (!good)
        raise_report(report);
    flipset_animation* a = records.animation;
    const char* h = "animation.header";
    // The header is filled in order, and `good` stops at the first failure with its exception set.
    good = good && set_record_name(header, h, a, 0) &&
           set_number(header, h, "sizex", a, 0, FLIPSET_SIZEX) &&
           set_number(header, h, "sizey", a, 0, FLIPSET_SIZEY) &&
           set_number(header, h, "background", a, 0, FLIPSET_BACKGROUND) &&
           set_number(header, h, "ratio", a, 0, FLIPSET_RATIO) &&
           set_number(header, h, "loopcount", a, 0, FLIPSET_LOOPCOUNT, true);
    for (std::size_t i = 0; good && i < count; ++i) {
        PyObject* frame = PyList_GetItem(frames, static_cast<Py_ssize_t>(i));
        char name[48];
        PyOS_snprintf(name, sizeof name, "animation.frames[%zu]", i);
        // Frame i is record i + 1, because record 0 is the header.
        std::size_t r = i + 1;
        good = set_record_name(frame, name, a, r) &&
               set_number(frame, name, "posx", a, r, FLIPSET_POSX) &&
               set_number(frame, name, "posy", a, r, FLIPSET_POSY) &&
               set_number(frame, name, "localcolor", a, r, FLIPSET_LOCALCOLOR) &&
               set_number(frame, name, "disposal", a, r, FLIPSET_DISPOSAL) &&
               set_number(frame, name, "input", a, r, FLIPSET_INPUT) &&
               set_number(frame, name, "delay", a, r, FLIPSET_DELAY) &&
               set_number(frame, name, "transpar", a, r, FLIPSET_TRANSPAR);
    }
    // Every copied extension is removed, one at a time from the front, so the Python list alone
    // decides which extensions the records hold.
    while (good && flipset_extension_count(a) > 0)
        good = flipset_extension_remove(a, 0, nullptr) == FLIPSET_OK;
    // Each extension needs the attributes label, before and data. Each is fetched only if the one
    // before it was found.
    for (Py_ssize_t i = 0; good && i < PyList_Size(extensions); ++i) {
        PyObject* extension = PyList_GetItem(extensions, i);
        PyObject* label = PyObject_GetAttrString(extension, "label");
        PyObject* before = label == nullptr ? nullptr : PyObject_GetAttrString(extension, "before");
        PyObject* data = before == nullptr ? nullptr : PyObject_GetAttrString(extension, "data");
        Lent bytes;
        // -1 marks a missing attribute. A failed conversion also gives -1 and leaves an error set,
        // which the next check sees.
        long label_value = label == nullptr ? -1 : PyLong_AsLong(label);
        Py_ssize_t before_value = before == nullptr ? -1 : PyLong_AsSsize_t(before);
        // Before the range check, this requires that data was found, that no conversion left an
        // error, and that the data is bytes-like.
        good = data != nullptr && !PyErr_Occurred() && bytes.take(data, "an extension's data", false);
        // The label must fit in one byte and the place must not be negative. Example: label 256 at
        // place 3 gives "label 256 and place 3 do not fit".
        if (good && (label_value < 0 || label_value > 255 || before_value < 0)) {
            PyErr_Format(PyExc_ValueError,
                         "animation.extensions[%zd]: label %ld and place %zd do not fit", i,
                         label_value, before_value);
            good = false;
        }
        // The bytes are lent only for this call, and the Lent is destroyed at the end of each
        // iteration.
        if (good && flipset_extension_add(a, static_cast<int>(label_value),
                                          static_cast<std::size_t>(before_value), bytes.data(),
                                          bytes.size(), &report) != FLIPSET_OK) {
            if (report.code == FLIPSET_E_OUT_OF_MEMORY) {
                PyErr_NoMemory();
            } else {
                PyObject* text = decoded(report.text, std::strlen(report.text));
                if (text != nullptr) {
                    PyErr_Format(PyExc_ValueError, "animation.extensions[%zd]: %U", i, text);
                    Py_DECREF(text);
                }
            }
            good = false;
        }
        Py_XDECREF(label);
        Py_XDECREF(before);
        Py_XDECREF(data);
    }
    Py_DECREF(frames);
    Py_DECREF(extensions);
    return good;
}

// ---- Runs ----

PyObject* split(PyObject*, PyObject* args, PyObject* kwargs) {
    // Returns (report, records or None, {name: file}), where the files are memoryviews, or bytes
    // with copy=True.
    PyObject* gif = nullptr;
    RunOptions run;
    if (!PyArg_ParseTuple(args, "O:split", &gif) ||
        !run_options(kwargs, "split", run, true, false))
        return nullptr;
    Lent input;
    // The GIF must be bytes-like; a str is refused.
    if (!input.take(gif, "gif", false))
        return nullptr;
    FileSet files;
    if (files.set == nullptr)
        return PyErr_NoMemory();
    flipset_report report;
    Records records;
    Unlocked unlocked(run);
    // From here until acquire(), no Python API may be used. The input buffer stays held by `input`
    // throughout.
    unlocked.release();
    flipset_split_memory(input.data(), input.size(), &unlocked.options, files.set,
                         &records.animation, &report);
    unlocked.acquire();
    // A signal or a progress exception ends the call. The destructors free whatever files and
    // records the run made.
    if (unlocked.raised)
        return nullptr;

    // The set is kept here because capsule() clears `files.set`. From then on the capsule owns it
    // through `results.owner`.
    flipset_files* set = files.set;
    Results results(run.copy);
    // In copy mode no capsule is made, and `files` frees the set on return. That happens after
    // finish() has copied from it.
    if (!run.copy && (results.owner = files.capsule()) == nullptr)
        return nullptr;
    PyObject* result_files = PyDict_New();
    if (result_files == nullptr)
        return nullptr;
    for (std::size_t i = 0; i < flipset_files_count(set); ++i) {
        const char* name = flipset_files_name(set, i);
        std::size_t size = 0;
        const unsigned char* data = flipset_files_data(set, i, &size);
        PyObject* key = decoded(name, std::strlen(name));
        PyObject* value = key == nullptr ? nullptr : results.result(data, size);
        // On failure every object made so far is dropped. Views already in the dict hold their own
        // references to the capsule.
        if (value == nullptr || PyDict_SetItem(result_files, key, value) != 0) {
            Py_XDECREF(key);
            Py_XDECREF(value);
            Py_DECREF(result_files);
            return nullptr;
        }
        Py_DECREF(key);
        Py_DECREF(value);
    }
    // The copies run while the set is still alive.
    results.finish();
    // A split that made no records gives None in their place.
    PyObject* animation =
        records.animation == nullptr ? Py_NewRef(Py_None) : records_tuple(records);
    if (animation == nullptr) {
        Py_DECREF(result_files);
        return nullptr;
    }
    return Py_BuildValue("(NNN)", report_tuple(report), animation, result_files);
}

// (report, records or None): the records of a GIF, writing no file.
PyObject* look(PyObject*, PyObject* args, PyObject* kwargs) {
    // Like split, but with no files and no copy keyword.
    PyObject* gif = nullptr;
    RunOptions run;
    if (!PyArg_ParseTuple(args, "O:look", &gif) || !run_options(kwargs, "look", run, false, false))
        return nullptr;
    Lent input;
    if (!input.take(gif, "gif", false))
        return nullptr;
    flipset_report report;
    Records records;
    Unlocked unlocked(run);
    unlocked.release();
    flipset_look(input.data(), input.size(), &unlocked.options, &records.animation, &report);
    unlocked.acquire();
    if (unlocked.raised)
        return nullptr;
    PyObject* animation =
        records.animation == nullptr ? Py_NewRef(Py_None) : records_tuple(records);
    if (animation == nullptr)
        return nullptr;
    return Py_BuildValue("(NN)", report_tuple(report), animation);
}

// The GIF an assembly handed out, as a result, or None.
PyObject* assembled(const flipset_report& report, unsigned char* gif, std::size_t gif_size,
                    bool copy) {
    Results results(copy);
    // No GIF means (report, None). "O" adds its own reference to None.
    if (gif == nullptr)
        return Py_BuildValue("(NO)", report_tuple(report), Py_None);
    // In view mode the capsule takes the GIF. If the capsule cannot be made, the GIF is freed
    // here.
    if (!copy && (results.owner = PyCapsule_New(gif, block_capsule, free_block)) == nullptr) {
        flipset_free(gif);
        return nullptr;
    }
    // In copy mode the GIF is freed only after finish() has copied it into bytes.
    PyObject* output = results.result(gif, gif_size);
    results.finish();
    if (copy)
        flipset_free(gif);
    if (output == nullptr)
        return nullptr;
    return Py_BuildValue("(NN)", report_tuple(report), output);
}

// `control` may be a str, encoded UTF-8 with surrogateescape, or bytes-like. `files` is a mapping
// of names to bytes-like contents, lent without copying.
PyObject* assemble(PyObject*, PyObject* args, PyObject* kwargs) {
    PyObject* control_object = nullptr;
    PyObject* files_object = nullptr;
    RunOptions run;
    if (!PyArg_ParseTuple(args, "OO:assemble", &control_object, &files_object) ||
        !run_options(kwargs, "assemble", run, true, false))
        return nullptr;
    Lent control;
    if (!control.take(control_object, "control", true))
        return nullptr;
    // The set points into the caller's buffers and into `files.names`, so it must outlive the run.
    // Being declared before `unlocked`, it does.
    LentFiles files;
    if (!files.take(files_object, "files"))
        return nullptr;
    unsigned char* gif = nullptr;
    std::size_t gif_size = 0;
    flipset_report report;
    Unlocked unlocked(run);
    unlocked.release();
    flipset_assemble_memory(control.data(), control.size(), files.files.set, &unlocked.options,
                            &gif, &gif_size, &report);
    unlocked.acquire();
    // When the run was stopped, any GIF it made is freed before the exception propagates.
    if (unlocked.raised) {
        flipset_free(gif);
        return nullptr;
    }
    // A missing GIF with an out-of-memory report raises MemoryError. Any other failure returns
    // (report, None).
    if (gif == nullptr && report.code == FLIPSET_E_OUT_OF_MEMORY)
        return PyErr_NoMemory();
    return assembled(report, gif, gif_size, run.copy);
}

// Assembles from records: they are checked first, and what no GIF can hold
// raises ValueError naming the record and the field.
PyObject* assemble_records(PyObject*, PyObject* args, PyObject* kwargs) {
    // Unknown keywords are reported under the name "assemble", as for the text form.
    PyObject* records_object = nullptr;
    PyObject* files_object = nullptr;
    RunOptions run;
    if (!PyArg_ParseTuple(args, "OO:assemble_records", &records_object, &files_object) ||
        !run_options(kwargs, "assemble", run, true, true))
        return nullptr;
    Records records;
    if (!records_from(records_object, records))
        return nullptr;
    flipset_report report;
    // The records are checked before any file is lent or the run starts. A value no GIF can hold
    // raises ValueError naming its record and field.
    if (flipset_check(records.animation, &report) != FLIPSET_OK) {
        raise_report(report);
        return nullptr;
    }
    LentFiles files;
    if (!files.take(files_object, "files"))
        return nullptr;
    unsigned char* gif = nullptr;
    std::size_t gif_size = 0;
    Unlocked unlocked(run);
    unlocked.release();
    flipset_assemble_records(records.animation, files.files.set, &unlocked.options, &gif,
                             &gif_size, &report);
    unlocked.acquire();
    if (unlocked.raised) {
        flipset_free(gif);
        return nullptr;
    }
    if (gif == nullptr && report.code == FLIPSET_E_OUT_OF_MEMORY)
        return PyErr_NoMemory();
    return assembled(report, gif, gif_size, run.copy);
}

// (report, records or None)
PyObject* parse(PyObject*, PyObject* control_object) {
    // Takes one argument, str or bytes-like control text. The GIL is released only around the
    // parse, with no progress calls or signal checks.
    Lent control;
    if (!control.take(control_object, "control", true))
        return nullptr;
    Records records;
    flipset_report report;
    Py_BEGIN_ALLOW_THREADS;
    flipset_parse(control.data(), control.size(), &records.animation, &report);
    Py_END_ALLOW_THREADS;
    // No records and an out-of-memory report raise MemoryError. Any other failure returns the
    // report with None.
    if (records.animation == nullptr) {
        if (report.code == FLIPSET_E_OUT_OF_MEMORY)
            return PyErr_NoMemory();
        return Py_BuildValue("(NO)", report_tuple(report), Py_None);
    }
    return Py_BuildValue("(NN)", report_tuple(report), records_tuple(records));
}

// Returns the records as control text in bytes. The library's text is copied, then freed whether
// or not the copy succeeded.
PyObject* format(PyObject*, PyObject* records_object) {
    Records records;
    if (!records_from(records_object, records))
        return nullptr;
    char* text = nullptr;
    std::size_t size = 0;
    flipset_report report;
    if (flipset_format(records.animation, &text, &size, &report) != FLIPSET_OK) {
        raise_report(report);
        return nullptr;
    }
    PyObject* result = PyBytes_FromStringAndSize(text, static_cast<Py_ssize_t>(size));
    flipset_free(text);
    return result;
}

// None, or ValueError for what no GIF can hold.
PyObject* check(PyObject*, PyObject* records_object) {
    Records records;
    if (!records_from(records_object, records))
        return nullptr;
    flipset_report report;
    if (flipset_check(records.animation, &report) != FLIPSET_OK) {
        raise_report(report);
        return nullptr;
    }
    Py_RETURN_NONE;
}

// ---- Edits ----

// The selection of an edit: None (every frame) or bytes, one per frame.
bool selection_argument(PyObject* object, std::size_t count, Lent& lent, bool& all) {
    // None selects every frame and gives a null selection. Otherwise one byte per frame is
    // required: b"\x01\x00\x01" fits 3 frames, while 2 bytes for 3 frames is a ValueError.
    all = object == Py_None;
    if (all)
        return true;
    if (!lent.take(object, "selection", false))
        return false;
    if (lent.size() != count) {
        PyErr_Format(PyExc_ValueError, "the selection has %zu values for %zu frames", lent.size(),
                     count);
        return false;
    }
    return true;
}

// The records after an edit: (dependent, records).
PyObject* edited(int status, const flipset_report& report, Records& records) {
    // A failed edit raises from its report. `dependent` comes from the same report and is returned
    // next to the edited records.
    if (status != FLIPSET_OK) {
        raise_report(report);
        return nullptr;
    }
    return Py_BuildValue("(nN)", static_cast<Py_ssize_t>(report.dependent),
                         records_tuple(records));
}

// edit(kind, records, selection, number, flag, files) -> (dependent, records)
// `files` (a mapping, or None) gives the frames' facts to records that have
// none; remove_repeats compares the frames' bytes in them.
PyObject* edit(PyObject*, PyObject* args) {
    const char* kind = nullptr;
    PyObject *records_object = nullptr, *selection_object = nullptr, *files_object = nullptr;
    double number = 0;
    int flag = 0;
    // The format takes `number` as a float ("d") and `flag` by its truth ("p"). `files` is None or
    // a mapping.
    if (!PyArg_ParseTuple(args, "sOOdpO:edit", &kind, &records_object, &selection_object, &number,
                          &flag, &files_object))
        return nullptr;
    Records records;
    if (!records_from(records_object, records))
        return nullptr;
    LentFiles files;
    if (files_object != Py_None && !files.take(files_object, "files"))
        return nullptr;
    flipset_report report;
    flipset_animation* a = records.animation;
    // A negative width on frame 1 marks records made fresh in records_from, which hold no facts.
    // Only frame 1 is tested.
    bool unknown_facts = flipset_frame_count(a) > 0 && flipset_get(a, 1, FLIPSET_WIDTH) < 0;
    // Facts are worked out only when files are given; otherwise the edit runs on the records as
    // they are.
    if (files_object != Py_None && unknown_facts &&
        flipset_facts(a, files.files.set, &report) != FLIPSET_OK) {
        raise_report(report);
        return nullptr;
    }
    Lent selection_bytes;
    bool all = true;
    if (!selection_argument(selection_object, flipset_frame_count(a), selection_bytes, all))
        return nullptr;
    // A null selection means every frame.
    const auto* selection =
        all ? nullptr : static_cast<const unsigned char*>(selection_bytes.data());
    // The edit is chosen by name. set_delay and move truncate `number` toward zero, so 12.7
    // becomes 12. keep and drop share one call, told apart by its third argument. An unknown name
    // raises before any edit is made.
    std::string which = kind;
    int status = FLIPSET_FAILED;
    if (which == "retime")
        status = flipset_retime(a, selection, number, flag, &report);
    else if (which == "set_rate")
        status = flipset_set_rate(a, selection, number, flag, &report);
    else if (which == "set_delay")
        status = flipset_set_delay(a, selection, static_cast<long>(number), &report);
    else if (which == "reverse")
        status = flipset_reverse(a, selection, &report);
    else if (which == "keep" || which == "drop")
        status = flipset_keep(a, selection, which == "keep", flag, &report);
    else if (which == "ping_pong")
        status = flipset_ping_pong(a, &report);
    else if (which == "duplicate")
        status = flipset_duplicate(a, selection, &report);
    else if (which == "move")
        status = flipset_move(a, selection, static_cast<std::size_t>(number), &report);
    else if (which == "remove_repeats")
        status = flipset_remove_repeats(a, files.files.set, &report);
    else
        return PyErr_Format(PyExc_ValueError, "no edit %s", kind);
    return edited(status, report, records);
}

// insert(records, files, at, other, other_files, place)
//   -> (dependent, records, {name: bytes} of the files added)
PyObject* insert(PyObject*, PyObject* args) {
    // `at` is a Py_ssize_t ("n") and `place` an int. Both records tuples are rebuilt as C records,
    // and both file mappings are lent.
    PyObject *records_object = nullptr, *files_object = nullptr, *other_object = nullptr,
             *other_files_object = nullptr;
    Py_ssize_t at = 0;
    int place = 0;
    if (!PyArg_ParseTuple(args, "OOnOOi:insert", &records_object, &files_object, &at,
                          &other_object, &other_files_object, &place))
        return nullptr;
    Records records, other;
    if (!records_from(records_object, records) || !records_from(other_object, other))
        return nullptr;
    LentFiles files, other_files;
    if (!files.take(files_object, "files") || !other_files.take(other_files_object, "other_files"))
        return nullptr;
    flipset_report report;
    // Records without facts get them from their own files, the inserted animation from
    // `other_files`.
    for (auto [animation, set] : {std::pair{records.animation, files.files.set},
                                  std::pair{other.animation, other_files.files.set}}) {
        bool unknown = flipset_frame_count(animation) > 0 &&
                       flipset_get(animation, 1, FLIPSET_WIDTH) < 0;
        if (unknown && flipset_facts(animation, set, &report) != FLIPSET_OK) {
            raise_report(report);
            return nullptr;
        }
    }
    // Files at this index or later were added by the insert. Example: 4 files before and 6 after
    // return the files at indices 4 and 5.
    std::size_t before = flipset_files_count(files.files.set);
    int status = flipset_insert(records.animation, files.files.set, static_cast<std::size_t>(at),
                                other.animation, other_files.files.set, place, &report);
    if (status != FLIPSET_OK) {
        raise_report(report);
        return nullptr;
    }
    // The files the insert added, in bytes of their own: the set goes with the call.
    PyObject* added = PyDict_New();
    // The loop ends as soon as `added` is cleared after a failure.
    for (std::size_t i = before; added != nullptr && i < flipset_files_count(files.files.set);
         ++i) {
        const char* name = flipset_files_name(files.files.set, i);
        std::size_t size = 0;
        const unsigned char* data = flipset_files_data(files.files.set, i, &size);
        PyObject* key = decoded(name, std::strlen(name));
        // These are real copies, because the set and the lent buffers are freed when the call
        // returns.
        PyObject* value = key == nullptr ? nullptr
                                         : PyBytes_FromStringAndSize(
                                               reinterpret_cast<const char*>(data),
                                               static_cast<Py_ssize_t>(size));
        if (value == nullptr || PyDict_SetItem(added, key, value) != 0)
            Py_CLEAR(added);
        Py_XDECREF(key);
        Py_XDECREF(value);
    }
    if (added == nullptr)
        return nullptr;
    return Py_BuildValue("(nNN)", static_cast<Py_ssize_t>(report.dependent),
                         records_tuple(records), added);
}

// A path for the system: str, bytes or os.PathLike, encoded as os.fsencode
// does; None for the current folder where `none_too` is set.
bool path_argument(PyObject* object, PyObject*& bytes, bool none_too) {
    // None is allowed only with `none_too`, for the directory. PyUnicode_FSConverter stores a new
    // bytes reference in `bytes` and refuses paths with a NUL inside.
    if (none_too && object == Py_None) {
        bytes = nullptr;
        return true;
    }
    return PyUnicode_FSConverter(object, &bytes) != 0;
}

PyObject* split_file(PyObject*, PyObject* args) {
    PyObject *path_object = nullptr, *directory_object = nullptr;
    if (!PyArg_ParseTuple(args, "OO:split_file", &path_object, &directory_object))
        return nullptr;
    PyObject *path = nullptr, *directory = nullptr;
    if (!path_argument(path_object, path, false))
        return nullptr;
    if (!path_argument(directory_object, directory, true)) {
        Py_DECREF(path);
        return nullptr;
    }
    // The C strings stay valid while `path` and `directory` are alive; both are dropped only after
    // the run.
    const char* c_path = PyBytes_AsString(path);
    const char* c_directory = directory == nullptr ? nullptr : PyBytes_AsString(directory);
    flipset_report report;
    Py_BEGIN_ALLOW_THREADS;
    // The outcome comes back only as the report, returned as a plain tuple.
    flipset_split(c_path, c_directory, &report);
    Py_END_ALLOW_THREADS;
    Py_DECREF(path);
    Py_XDECREF(directory);
    return report_tuple(report);
}

PyObject* assemble_file(PyObject*, PyObject* args) {
    PyObject *control_object = nullptr, *output_object = nullptr, *directory_object = nullptr;
    if (!PyArg_ParseTuple(args, "OOO:assemble_file", &control_object, &output_object,
                          &directory_object))
        return nullptr;
    PyObject *control = nullptr, *output = nullptr, *directory = nullptr;
    if (!path_argument(control_object, control, false))
        return nullptr;
    // Each failure drops the paths already converted.
    if (!path_argument(output_object, output, false)) {
        Py_DECREF(control);
        return nullptr;
    }
    if (!path_argument(directory_object, directory, true)) {
        Py_DECREF(control);
        Py_DECREF(output);
        return nullptr;
    }
    const char* c_control = PyBytes_AsString(control);
    const char* c_output = PyBytes_AsString(output);
    const char* c_directory = directory == nullptr ? nullptr : PyBytes_AsString(directory);
    flipset_report report;
    Py_BEGIN_ALLOW_THREADS;
    // Works on file paths alone, with no memory buffers or progress.
    flipset_assemble(c_control, c_output, c_directory, &report);
    Py_END_ALLOW_THREADS;
    Py_DECREF(control);
    Py_DECREF(output);
    Py_XDECREF(directory);
    return report_tuple(report);
}

// The report of a command line given a wrong number of arguments.
PyObject* usage(PyObject*, PyObject*) {
    // Calling split with neither path gives the report that the command line shows for a wrong
    // argument count.
    flipset_report report;
    flipset_split(nullptr, nullptr, &report);
    return report_tuple(report);
}

// The library's version string, decoded as UTF-8.
PyObject* version(PyObject*, PyObject*) {
    return PyUnicode_FromString(flipset_version());
}

// Functions with METH_KEYWORDS take three parameters, but PyMethodDef stores a PyCFunction. The
// cast through void(*)() turns one pointer type into the other, and the flag makes the interpreter
// call them with three arguments.
template <typename Function>
PyCFunction with_keywords(Function function) {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

PyMethodDef methods[] = {
    {"split", with_keywords(split), METH_VARARGS | METH_KEYWORDS,
     "split(gif, *, copy=False, progress=None) -> (report, records or None, files)"},
    {"look", with_keywords(look), METH_VARARGS | METH_KEYWORDS,
     "look(gif, *, progress=None) -> (report, records or None)"},
    {"assemble", with_keywords(assemble), METH_VARARGS | METH_KEYWORDS,
     "assemble(control, files, *, copy=False, progress=None) -> (report, gif or None)"},
    {"assemble_records", with_keywords(assemble_records), METH_VARARGS | METH_KEYWORDS,
     "assemble_records(records, files, *, copy=False, progress=None, drop_extensions=False) "
     "-> (report, gif or None)"},
    {"parse", parse, METH_O, "parse(control) -> (report, records or None)"},
    {"format", format, METH_O, "format(records) -> control text as bytes"},
    {"check", check, METH_O, "check(records) -> None; ValueError for what no GIF can hold"},
    {"edit", edit, METH_VARARGS,
     "edit(kind, records, selection, number, flag, files) -> (dependent, records)"},
    {"insert", insert, METH_VARARGS,
     "insert(records, files, at, other, other_files, place) -> (dependent, records, added files)"},
    {"split_file", split_file, METH_VARARGS,
     "split_file(path, directory) -> (status, code, line, text)"},
    {"assemble_file", assemble_file, METH_VARARGS,
     "assemble_file(control_path, output_path, directory) -> (status, code, line, text)"},
    {"usage", usage, METH_NOARGS, "usage() -> the report of a wrong argument count"},
    {"version", version, METH_NOARGS, "version() -> the library's version"},
    {nullptr, nullptr, 0, nullptr},
};

// Records the main thread's ident for Unlocked, then creates the Memory type and adds it to the
// module. Any failure returns -1 with an exception set, which makes the import fail.
int exec_module(PyObject* module) {
    // Signals are handled on the main thread alone: runs there look for them.
    PyObject* threading = PyImport_ImportModule("threading");
    PyObject* main = threading == nullptr ? nullptr
                                          : PyObject_CallMethod(threading, "main_thread", nullptr);
    PyObject* ident = main == nullptr ? nullptr : PyObject_GetAttrString(main, "ident");
    Py_XDECREF(threading);
    Py_XDECREF(main);
    if (ident == nullptr)
        return -1;
    // A failed conversion leaves an error, which the check below turns into a failed import.
    Unlocked::main_thread_ident = PyLong_AsUnsignedLong(ident);
    Py_DECREF(ident);
    if (PyErr_Occurred())
        return -1;
    // The type is made once per process and reused by any later run of exec_module.
    if (memory_type == nullptr) {
        memory_type = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&memory_spec));
        if (memory_type == nullptr)
            return -1;
    }
    // The module gets its own reference; `memory_type` keeps the original.
    return PyModule_AddObjectRef(module, "Memory", reinterpret_cast<PyObject*>(memory_type));
}

// Multi-phase initialisation: the interpreter runs exec_module on the module it creates.
PyModuleDef_Slot slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
    {0, nullptr},
};

// The size of 0 means the module keeps no state of its own; all shared state is in the statics
// above.
PyModuleDef module = {
    PyModuleDef_HEAD_INIT,
    "flipset._flipset",
    "The C library's calls; use the package flipset.",
    0,
    methods,
    slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

// Returns the definition; the interpreter creates the module and then runs exec_module.
PyMODINIT_FUNC PyInit__flipset(void) {
    return PyModuleDef_Init(&module);
}
