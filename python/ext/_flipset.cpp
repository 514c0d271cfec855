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

#include <climits>
#include <cstring>
#include <vector>

#include "flipset.h"

namespace {

// A name for the type of `object`, for messages.
PyObject* type_name(PyObject* object) {
    PyObject* type = PyObject_Type(object);
    if (type == nullptr)
        return nullptr;
    PyObject* name = PyType_GetName(reinterpret_cast<PyTypeObject*>(type));
    Py_DECREF(type);
    return name;
}

void type_error(const char* what, const char* expected, PyObject* object) {
    PyObject* name = type_name(object);
    if (name == nullptr)
        return;
    PyErr_Format(PyExc_TypeError, "%s must be %s, not %U", what, expected, name);
    Py_DECREF(name);
}

PyObject* decoded(const char* bytes, std::size_t size) {
    return PyUnicode_DecodeUTF8(bytes, static_cast<Py_ssize_t>(size), "surrogateescape");
}

// Bytes the caller lends for the length of a run: a contiguous view of a
// bytes-like object, or of a copy of it when its memory is not contiguous
// (a strided memoryview). A str is encoded when `text_too` is set.
struct Lent {
    Py_buffer view{};
    bool held = false;
    PyObject* copy = nullptr;

    Lent() = default;
    Lent(const Lent&) = delete;
    Lent& operator=(const Lent&) = delete;
    Lent(Lent&& other) noexcept : view(other.view), held(other.held), copy(other.copy) {
        other.held = false;
        other.copy = nullptr;
    }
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
        if (PyObject_GetBuffer(source, &view, PyBUF_SIMPLE) == 0) {
            held = true;
            return true;
        }
        if (!PyErr_ExceptionMatches(PyExc_BufferError))
            return false;
        PyErr_Clear();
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
    PyObject* bytes = nullptr;
    if (PyUnicode_Check(name)) {
        bytes = PyUnicode_AsEncodedString(name, "utf-8", "surrogateescape");
    } else if (PyBytes_Check(name)) {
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
    if (std::memchr(data, '\0', static_cast<std::size_t>(size)) != nullptr) {
        PyErr_Format(PyExc_ValueError, "%s holds a NUL character", what);
        Py_DECREF(bytes);
        return nullptr;
    }
    return bytes;
}

// (status, code, line, text)
PyObject* report_tuple(const flipset_report& report) {
    PyObject* text = decoded(report.text, std::strlen(report.text));
    if (text == nullptr)
        return nullptr;
    return Py_BuildValue("(iiiN)", report.status, report.code, report.line, text);
}

// Bytes objects for what a run handed out, filled with the GIL released:
// results made on request as `bytes`, the library's memory freed at once.
struct Copies {
    struct Copy {
        char* to;
        const unsigned char* from;
        std::size_t size;
    };
    std::vector<Copy> copies;

    PyObject* bytes_for(const unsigned char* from, std::size_t size) {
        PyObject* bytes = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size));
        if (bytes != nullptr)
            copies.push_back({PyBytes_AsString(bytes), from, size});
        return bytes;
    }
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
    PyObject_HEAD
    PyObject* owner;
    const unsigned char* data;
    Py_ssize_t size;
};

PyTypeObject* memory_type = nullptr;

int memory_getbuffer(PyObject* self, Py_buffer* view, int flags) {
    auto* memory = reinterpret_cast<Memory*>(self);
    return PyBuffer_FillInfo(view, self, const_cast<unsigned char*>(memory->data), memory->size,
                             1, flags);
}

void memory_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    Py_XDECREF(reinterpret_cast<Memory*>(self)->owner);
    auto free_object = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
    free_object(self);
    Py_DECREF(type);
}

PyType_Slot memory_slots[] = {
    {Py_bf_getbuffer, reinterpret_cast<void*>(memory_getbuffer)},
    {Py_tp_dealloc, reinterpret_cast<void*>(memory_dealloc)},
    {Py_tp_doc, const_cast<char*>("Bytes the flipset library holds; seen through a memoryview.")},
    {0, nullptr},
};

PyType_Spec memory_spec = {
    "flipset._flipset.Memory",
    sizeof(Memory),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    memory_slots,
};

// A memoryview of `size` bytes at `data`, which `owner` keeps alive.
PyObject* view_of(PyObject* owner, const unsigned char* data, std::size_t size) {
    static const unsigned char nothing = 0;
    auto* memory = reinterpret_cast<Memory*>(
        reinterpret_cast<allocfunc>(PyType_GetSlot(memory_type, Py_tp_alloc))(memory_type, 0));
    if (memory == nullptr)
        return nullptr;
    memory->owner = Py_NewRef(owner);
    memory->data = data == nullptr ? &nothing : data;
    memory->size = static_cast<Py_ssize_t>(size);
    PyObject* view = PyMemoryView_FromObject(reinterpret_cast<PyObject*>(memory));
    Py_DECREF(memory);
    return view;
}

const char set_capsule[] = "flipset._flipset.files";
const char block_capsule[] = "flipset._flipset.block";

void free_set(PyObject* capsule) {
    flipset_files_free(static_cast<flipset_files*>(PyCapsule_GetPointer(capsule, set_capsule)));
}

void free_block(PyObject* capsule) {
    flipset_free(PyCapsule_GetPointer(capsule, block_capsule));
}

// What a run hands back: memoryviews over the library's buffers, or, with
// `copy`, bytes of their own.
struct Results {
    bool copy;
    Copies copies;
    PyObject* owner = nullptr;

    explicit Results(bool copy_) : copy(copy_) {}
    Results(const Results&) = delete;
    Results& operator=(const Results&) = delete;
    ~Results() {
        Py_XDECREF(owner);
    }
    PyObject* result(const unsigned char* data, std::size_t size) {
        return copy ? copies.bytes_for(data, size) : view_of(owner, data, size);
    }
    void finish() {
        if (copy)
            copies.run();
    }
};

// A file set for the length of a call, unless a capsule takes it over.
struct FileSet {
    flipset_files* set = flipset_files_new();
    FileSet() = default;
    FileSet(const FileSet&) = delete;
    FileSet& operator=(const FileSet&) = delete;
    ~FileSet() {
        flipset_files_free(set);
    }
    // A capsule that frees the set when the last view of its files goes.
    PyObject* capsule() {
        PyObject* owner = PyCapsule_New(set, set_capsule, free_set);
        if (owner != nullptr)
            set = nullptr;
        return owner;
    }
};

// The keyword `copy` of the calls that hand out bytes.
bool copy_argument(PyObject* kwargs, const char* call, bool& copy) {
    copy = false;
    if (kwargs == nullptr)
        return true;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    Py_ssize_t position = 0;
    while (PyDict_Next(kwargs, &position, &key, &value)) {
        if (PyUnicode_Check(key) && PyUnicode_CompareWithASCIIString(key, "copy") == 0) {
            int truth = PyObject_IsTrue(value);
            if (truth < 0)
                return false;
            copy = truth != 0;
        } else {
            PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument %R", call, key);
            return false;
        }
    }
    return true;
}

PyObject* split(PyObject*, PyObject* args, PyObject* kwargs) {
    PyObject* gif = nullptr;
    bool copy = false;
    if (!PyArg_ParseTuple(args, "O:split", &gif) || !copy_argument(kwargs, "split", copy))
        return nullptr;
    Lent input;
    if (!input.take(gif, "gif", false))
        return nullptr;
    FileSet files;
    if (files.set == nullptr)
        return PyErr_NoMemory();
    flipset_report report;
    int loop_count = -1;
    Py_BEGIN_ALLOW_THREADS;
    flipset_split_memory(input.data(), input.size(), files.set, &loop_count, &report);
    Py_END_ALLOW_THREADS;

    flipset_files* set = files.set;
    Results results(copy);
    if (!copy && (results.owner = files.capsule()) == nullptr)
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
        if (value == nullptr || PyDict_SetItem(result_files, key, value) != 0) {
            Py_XDECREF(key);
            Py_XDECREF(value);
            Py_DECREF(result_files);
            return nullptr;
        }
        Py_DECREF(key);
        Py_DECREF(value);
    }
    results.finish();
    PyObject* loop = loop_count < 0 ? Py_NewRef(Py_None) : PyLong_FromLong(loop_count);
    if (loop == nullptr) {
        Py_DECREF(result_files);
        return nullptr;
    }
    return Py_BuildValue("(NNN)", report_tuple(report), loop, result_files);
}

PyObject* assemble(PyObject*, PyObject* args, PyObject* kwargs) {
    PyObject* control_object = nullptr;
    PyObject* files_object = nullptr;
    bool copy = false;
    if (!PyArg_ParseTuple(args, "OO:assemble", &control_object, &files_object) ||
        !copy_argument(kwargs, "assemble", copy))
        return nullptr;
    Lent control;
    if (!control.take(control_object, "control", true))
        return nullptr;
    PyObject* items = PyMapping_Items(files_object);
    if (items == nullptr)
        return nullptr;
    std::vector<PyObject*> names;
    std::vector<Lent> contents;
    Py_ssize_t count = PyList_Size(items);
    contents.reserve(static_cast<std::size_t>(count < 0 ? 0 : count));
    bool good = count >= 0;
    // What items() yields: pairs of any sequence type, as dict() takes them.
    std::vector<PyObject*> pairs;
    PyObject* seen = PySet_New(nullptr);
    good = good && seen != nullptr;
    for (Py_ssize_t i = 0; good && i < count; ++i) {
        PyObject* pair = PySequence_Tuple(PyList_GetItem(items, i));
        if (pair != nullptr && PyTuple_Size(pair) != 2) {
            PyErr_Format(PyExc_TypeError,
                         "files.items() must give pairs of a name and bytes, not %zd values",
                         PyTuple_Size(pair));
            Py_CLEAR(pair);
        }
        if (pair == nullptr) {
            good = false;
            break;
        }
        pairs.push_back(pair);
        PyObject* name = PyTuple_GetItem(pair, 0);
        PyObject* bytes = name_bytes(name, "a file name");
        if (bytes == nullptr) {
            good = false;
            break;
        }
        names.push_back(bytes);
        // "a.gif" and b"a.gif" are one file to the library: one would hide the other.
        int known = seen == nullptr ? -1 : PySet_Contains(seen, bytes);
        if (known == 0)
            known = PySet_Add(seen, bytes);
        if (known != 0) {
            if (known > 0)
                PyErr_Format(PyExc_ValueError,
                             "files names the file %R twice (as str and as bytes)", bytes);
            good = false;
            break;
        }
        contents.emplace_back();
        PyObject* value = PyTuple_GetItem(pair, 1);
        if (value == nullptr || !contents.back().take(value, "a file's contents", false)) {
            if (value != nullptr && PyErr_ExceptionMatches(PyExc_TypeError)) {
                PyErr_Clear();
                PyObject* kind = type_name(value);
                if (kind != nullptr) {
                    PyErr_Format(PyExc_TypeError, "files[%R] must be bytes-like, not %U", name,
                                 kind);
                    Py_DECREF(kind);
                }
            }
            good = false;
        }
    }
    Py_DECREF(items);
    Py_XDECREF(seen);

    PyObject* result = nullptr;
    if (good) {
        std::vector<const char*> c_names;
        for (PyObject* name : names)
            c_names.push_back(PyBytes_AsString(name));
        FileSet files;
        bool added = files.set != nullptr;
        unsigned char* gif = nullptr;
        std::size_t gif_size = 0;
        flipset_report report;
        Py_BEGIN_ALLOW_THREADS;
        // Lent, not copied: `contents` holds every buffer until the set is gone.
        for (std::size_t i = 0; added && i < contents.size(); ++i)
            added = flipset_files_lend(files.set, c_names[i], contents[i].data(),
                                       contents[i].size()) == 0;
        if (added)
            flipset_assemble_memory(control.data(), control.size(), files.set, &gif, &gif_size,
                                    &report);
        Py_END_ALLOW_THREADS;
        Results results(copy);
        if (!added) {
            PyErr_NoMemory();
        } else if (gif == nullptr) {
            result = Py_BuildValue("(NO)", report_tuple(report), Py_None);
        } else if (!copy && (results.owner = PyCapsule_New(gif, block_capsule, free_block)) ==
                                nullptr) {
            flipset_free(gif);
        } else {
            PyObject* output = results.result(gif, gif_size);
            results.finish();
            if (copy)
                flipset_free(gif);
            if (output != nullptr)
                result = Py_BuildValue("(NN)", report_tuple(report), output);
        }
    }
    for (PyObject* name : names)
        Py_DECREF(name);
    for (PyObject* pair : pairs)
        Py_DECREF(pair);
    return result;
}

PyObject* header_tuple(const flipset_header& h) {
    return Py_BuildValue("(Niiiiii)", decoded(h.filename, strnlen(h.filename, sizeof h.filename)),
                         h.sizex, h.sizey, h.background, h.ratio, h.loopcount, h.line);
}

PyObject* frame_tuple(const flipset_frame& f) {
    return Py_BuildValue("(Niiiiiiii)", decoded(f.filename, strnlen(f.filename, sizeof f.filename)),
                         f.posx, f.posy, f.localcolor, f.disposal, f.input, f.delay, f.transpar,
                         f.line);
}

// (report, None) or (report, (header, [frame, ...]))
PyObject* parse(PyObject*, PyObject* control_object) {
    Lent control;
    if (!control.take(control_object, "control", true))
        return nullptr;
    flipset_animation* animation = nullptr;
    flipset_report report;
    Py_BEGIN_ALLOW_THREADS;
    flipset_parse(control.data(), control.size(), &animation, &report);
    Py_END_ALLOW_THREADS;
    if (animation == nullptr)
        return Py_BuildValue("(NO)", report_tuple(report), Py_None);
    PyObject* frames = PyList_New(static_cast<Py_ssize_t>(animation->frame_count));
    for (std::size_t i = 0; frames != nullptr && i < animation->frame_count; ++i) {
        PyObject* frame = frame_tuple(animation->frames[i]);
        if (frame == nullptr) {
            Py_CLEAR(frames);
            break;
        }
        PyList_SetItem(frames, static_cast<Py_ssize_t>(i), frame);
    }
    PyObject* result = nullptr;
    if (frames != nullptr)
        result =
            Py_BuildValue("(N(NN))", report_tuple(report), header_tuple(animation->header), frames);
    flipset_animation_free(animation);
    return result;
}

// Copies the attribute `field` of `record`, an int that a C int holds.
bool read_int(PyObject* record, const char* record_name, const char* field, int& out) {
    PyObject* value = PyObject_GetAttrString(record, field);
    if (value == nullptr)
        return false;
    bool good = false;
    if (!PyLong_Check(value)) {
        PyObject* kind = type_name(value);
        if (kind != nullptr) {
            PyErr_Format(PyExc_TypeError, "%s.%s must be int, not %U", record_name, field, kind);
            Py_DECREF(kind);
        }
    } else {
        int overflow = 0;
        long number = PyLong_AsLongAndOverflow(value, &overflow);
        if (overflow != 0 || number < INT_MIN || number > INT_MAX)
            PyErr_Format(PyExc_ValueError, "%s.%s is %R, outside the 32-bit range of the records",
                         record_name, field, value);
        else if (!(number == -1 && PyErr_Occurred())) {
            out = static_cast<int>(number);
            good = true;
        }
    }
    Py_DECREF(value);
    return good;
}

// Copies the name into the record's field. A name longer than a record
// holds fills it with no terminator, which the library then refuses as
// too long, as it refuses every name no control file can hold.
bool read_name(PyObject* record, const char* record_name, char (&filename)[257]) {
    PyObject* value = PyObject_GetAttrString(record, "filename");
    if (value == nullptr)
        return false;
    char what[64];
    PyOS_snprintf(what, sizeof what, "%s.filename", record_name);
    PyObject* bytes = name_bytes(value, what);
    Py_DECREF(value);
    if (bytes == nullptr)
        return false;
    std::size_t size = static_cast<std::size_t>(PyBytes_Size(bytes));
    std::memset(filename, 0, sizeof filename);
    std::memcpy(filename, PyBytes_AsString(bytes), size < sizeof filename ? size : sizeof filename);
    Py_DECREF(bytes);
    return true;
}

PyObject* format(PyObject*, PyObject* args) {
    PyObject* header = nullptr;
    PyObject* frames_object = nullptr;
    if (!PyArg_ParseTuple(args, "OO:format", &header, &frames_object))
        return nullptr;
    PyObject* frames = PySequence_List(frames_object);
    if (frames == nullptr)
        return nullptr;
    Py_ssize_t count = PyList_Size(frames);
    flipset_animation* animation = flipset_animation_new(static_cast<std::size_t>(count));
    if (animation == nullptr) {
        Py_DECREF(frames);
        return PyErr_NoMemory();
    }
    const char* header_name = "animation.header";
    flipset_header& h = animation->header;
    bool good = read_name(header, header_name, h.filename) &&
                read_int(header, header_name, "sizex", h.sizex) &&
                read_int(header, header_name, "sizey", h.sizey) &&
                read_int(header, header_name, "background", h.background) &&
                read_int(header, header_name, "ratio", h.ratio) &&
                read_int(header, header_name, "loopcount", h.loopcount);
    for (Py_ssize_t i = 0; good && i < count; ++i) {
        PyObject* frame = PyList_GetItem(frames, i);
        char name[48];
        PyOS_snprintf(name, sizeof name, "animation.frames[%zd]", i);
        flipset_frame& f = animation->frames[i];
        good = read_name(frame, name, f.filename) && read_int(frame, name, "posx", f.posx) &&
               read_int(frame, name, "posy", f.posy) &&
               read_int(frame, name, "localcolor", f.localcolor) &&
               read_int(frame, name, "disposal", f.disposal) &&
               read_int(frame, name, "input", f.input) && read_int(frame, name, "delay", f.delay) &&
               read_int(frame, name, "transpar", f.transpar);
    }
    Py_DECREF(frames);
    PyObject* result = nullptr;
    if (good) {
        char* text = nullptr;
        std::size_t size = 0;
        int refused = flipset_format(animation, &text, &size);
        if (refused == 0) {
            result = PyBytes_FromStringAndSize(text, static_cast<Py_ssize_t>(size));
        } else if (refused < 0) {
            PyErr_NoMemory();
        } else if (refused == 1) {
            PyErr_SetString(PyExc_ValueError,
                            "animation.header.filename cannot stand in a control file: it is "
                            "empty, longer than 256 bytes, or holds a blank, a control "
                            "character or ';'");
        } else {
            PyErr_Format(PyExc_ValueError,
                         "animation.frames[%d].filename cannot stand in a control file: it is "
                         "empty, longer than 256 bytes, or holds a blank, a control character "
                         "or ';'",
                         refused - 2);
        }
        flipset_free(text);
    }
    flipset_animation_free(animation);
    return result;
}

// A path for the system: str, bytes or os.PathLike, encoded as os.fsencode
// does; None for the current folder where `none_too` is set.
bool path_argument(PyObject* object, PyObject*& bytes, bool none_too) {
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
    const char* c_path = PyBytes_AsString(path);
    const char* c_directory = directory == nullptr ? nullptr : PyBytes_AsString(directory);
    flipset_report report;
    Py_BEGIN_ALLOW_THREADS;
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
    flipset_assemble(c_control, c_output, c_directory, &report);
    Py_END_ALLOW_THREADS;
    Py_DECREF(control);
    Py_DECREF(output);
    Py_XDECREF(directory);
    return report_tuple(report);
}

// The report of a command line given a wrong number of arguments.
PyObject* usage(PyObject*, PyObject*) {
    flipset_report report;
    flipset_split(nullptr, nullptr, &report);
    return report_tuple(report);
}

PyObject* version(PyObject*, PyObject*) {
    return PyUnicode_FromString(flipset_version());
}

PyMethodDef methods[] = {
    {"split", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(split)),
     METH_VARARGS | METH_KEYWORDS,
     "split(gif, *, copy=False) -> ((status, code, line, text), loop_count, files)"},
    {"assemble", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(assemble)),
     METH_VARARGS | METH_KEYWORDS,
     "assemble(control, files, *, copy=False) -> ((status, code, line, text), gif or None)"},
    {"parse", parse, METH_O,
     "parse(control) -> ((status, code, line, text), (header, frames) or None)"},
    {"format", format, METH_VARARGS, "format(header, frames) -> control text as bytes"},
    {"split_file", split_file, METH_VARARGS,
     "split_file(path, directory) -> (status, code, line, text)"},
    {"assemble_file", assemble_file, METH_VARARGS,
     "assemble_file(control_path, output_path, directory) -> (status, code, line, text)"},
    {"usage", usage, METH_NOARGS, "usage() -> the report of a wrong argument count"},
    {"version", version, METH_NOARGS, "version() -> the library's version"},
    {nullptr, nullptr, 0, nullptr},
};

int exec_module(PyObject* module) {
    if (memory_type == nullptr) {
        memory_type = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&memory_spec));
        if (memory_type == nullptr)
            return -1;
    }
    return PyModule_AddObjectRef(module, "Memory", reinterpret_cast<PyObject*>(memory_type));
}

PyModuleDef_Slot slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
    {0, nullptr},
};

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

PyMODINIT_FUNC PyInit__flipset(void) {
    return PyModuleDef_Init(&module);
}
