// The C API of the records: reading and setting their fields by name, their
// extensions, and the facts read from the files they name.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "api/calls.h"
#include "api/run.h"
#include "gif/facts.h"
#include "platform/memory/memory_files.h"
#include "records/animation.h"

namespace {

// Maps a field id to the 32-bit frame field it names. It returns null for fields a frame does not
// store as int32, which lets flipset_get and flipset_set share one table.
std::int32_t* frame_field(FrameRecord& frame, flipset_field field) {
    switch (field) {
    case FLIPSET_POSX: return &frame.posx;
    case FLIPSET_POSY: return &frame.posy;
    case FLIPSET_LOCALCOLOR: return &frame.localcolor;
    case FLIPSET_DISPOSAL: return &frame.disposal;
    case FLIPSET_INPUT: return &frame.input;
    case FLIPSET_DELAY: return &frame.delay;
    case FLIPSET_TRANSPAR: return &frame.transpar;
    default: return nullptr;
    }
}

// This is the same map for record 0, the header. Loopcount is absent from it, so flipset_get and
// flipset_set handle it on their own.
std::int32_t* header_field(flipset_animation& animation, flipset_field field) {
    switch (field) {
    case FLIPSET_SIZEX: return &animation.sizex;
    case FLIPSET_SIZEY: return &animation.sizey;
    case FLIPSET_BACKGROUND: return &animation.background;
    case FLIPSET_RATIO: return &animation.ratio;
    default: return nullptr;
    }
}

}  // namespace

// Creates frame_count default frames. Every std::exception is caught, including a length_error
// that resize can throw for a huge count, and each is reported as out of memory.
extern "C" int flipset_animation_new(std::size_t frame_count, flipset_animation** animation,
                                     flipset_report* report) {
    if (animation == nullptr)
        return refuse_call(report, "no place for the records");
    *animation = nullptr;
    try {
        std::unique_ptr<flipset_animation> records(new flipset_animation);
        records->frames.resize(frame_count);
        *animation = records.release();
    } catch (const std::exception&) {
        return no_memory_call(report);
    }
    return call_done(report);
}

// The copy is a member-wise copy of the whole animation, so it also carries the extensions and the
// cached dependency answers.
extern "C" int flipset_animation_copy(const flipset_animation* animation, flipset_animation** copy,
                                      flipset_report* report) {
    if (animation == nullptr || copy == nullptr)
        return refuse_call(report, "no records or no place for the copy");
    *copy = nullptr;
    try {
        *copy = new flipset_animation(*animation);
    } catch (const std::bad_alloc&) {
        return no_memory_call(report);
    }
    return call_done(report);
}

extern "C" void flipset_animation_free(flipset_animation* animation) {
    delete animation;
}

extern "C" std::size_t flipset_frame_count(const flipset_animation* animation) {
    return animation == nullptr ? 0 : animation->frames.size();
}

// Record 0 is the header and records 1 to N are the frames, so record == size is the last frame.
// With 3 frames, records 0–3 are read and record 4 gives null.
extern "C" const char* flipset_get_name(const flipset_animation* animation, std::size_t record) {
    if (animation == nullptr || record > animation->frames.size())
        return nullptr;
    return record == 0 ? animation->filename.c_str() : animation->frames[record - 1].filename.c_str();
}

// A null animation, a record past the last, or an unknown field all return 0, which looks the same
// as a real zero.
extern "C" long flipset_get(const flipset_animation* animation, std::size_t record,
                            flipset_field field) {
    if (animation == nullptr || record > animation->frames.size())
        return 0;
    // The const_cast lets the mutable field tables serve reads, and it also lets the dependency
    // cache below be filled.
    auto& records = const_cast<flipset_animation&>(*animation);
    if (record == 0) {
        if (std::int32_t* value = header_field(records, field))
            return *value;
        switch (field) {
        case FLIPSET_LOOPCOUNT: return animation->loopcount;
        case FLIPSET_LINE: return animation->line;
        case FLIPSET_SCREEN_WIDTH: return animation->screen_width;
        case FLIPSET_SCREEN_HEIGHT: return animation->screen_height;
        default: return 0;
        }
    }
    FrameRecord& frame = records.frames[record - 1];
    if (std::int32_t* value = frame_field(frame, field))
        return *value;
    switch (field) {
    case FLIPSET_LINE: return frame.line;
    case FLIPSET_WIDTH: return frame.width;
    case FLIPSET_HEIGHT: return frame.height;
    case FLIPSET_OWN_COLORS: return frame.own_colors;
    // A transpar of 0 or more gives 1, and exactly -1 defers to the transparency read from the
    // GIF. Any other negative gives 0, so -2 gives 0.
    case FLIPSET_TRANSPARENT:
        if (frame.transpar >= 0)
            return 1;
        if (frame.transpar != -1)
            return 0;
        return frame.gif_transparent;
    case FLIPSET_DEPENDS:
        // Each frame's answer needs the frames before it: worked out for all
        // at once, and kept until the records change.
        if (!animation->depends_known) {
            // The cache is filled for every frame on the first such read, and it is cleared by
            // flipset_set and flipset_facts.
            animation->depends = dependencies(*animation);
            animation->depends_known = true;
        }
        return animation->depends[record - 1];
    default: return 0;
    }
}

// The name is given by length and needs no terminator. The zero-byte check keeps c_str() equal to
// the whole name.
extern "C" int flipset_set_name(flipset_animation* animation, std::size_t record, const char* name,
                                std::size_t length, flipset_report* report) {
    if (animation == nullptr || name == nullptr || record > animation->frames.size())
        return refuse_call(report, "no records, no name, or a record past the last");
    if (std::memchr(name, '\0', length) != nullptr)
        return refuse_record_call(report, FLIPSET_E_NAME, record, "filename",
                                  "holds a zero byte");
    try {
        // Record 0 names the header's file and record i names frame i−1's file.
        std::string& target = record == 0 ? animation->filename : animation->frames[record - 1].filename;
        target.assign(name, length);
    } catch (const std::bad_alloc&) {
        return no_memory_call(report);
    }
    return call_done(report);
}

extern "C" int flipset_set(flipset_animation* animation, std::size_t record, flipset_field field,
                           long value, flipset_report* report) {
    if (animation == nullptr || record > animation->frames.size())
        return refuse_call(report, "no records, or a record past the last");
    // The cache is cleared before the range check, so even a refused value invalidates it.
    animation->depends_known = false;
    // The bounds are the int32 limits, and they apply to loopcount too, even though it is stored
    // outside the tables.
    if (value < -2147483647L - 1 || value > 2147483647L)
        return refuse_record_call(report, FLIPSET_E_RANGE, record, "value",
                                  "does not fit 32 bits");
    // Loopcount is set directly, because header_field does not list it.
    if (record == 0 && field == FLIPSET_LOOPCOUNT) {
        animation->loopcount = value;
        return call_done(report);
    }
    std::int32_t* target = record == 0 ? header_field(*animation, field)
                                       : frame_field(animation->frames[record - 1], field);
    // Derived fields such as width, line or depends have no int32 target here, so they cannot be
    // set.
    if (target == nullptr)
        return refuse_call(report, "the record has no such field to set");
    *target = static_cast<std::int32_t>(value);
    animation->depends_known = false;
    return call_done(report);
}

extern "C" int flipset_check(const flipset_animation* animation, flipset_report* report) {
    if (animation == nullptr)
        return refuse_call(report, "no records");
    // The caller's report gets a copy of the full check outcome, and the return value says only
    // whether the records fit.
    flipset_report checked;
    bool fits = check_records(*animation, checked);
    if (report != nullptr)
        *report = checked;
    return fits ? FLIPSET_OK : FLIPSET_FAILED;
}

extern "C" std::size_t flipset_extension_count(const flipset_animation* animation) {
    return animation == nullptr ? 0 : animation->extensions.size();
}

// No report is written. Each output pointer may be null to skip it, and *data points into the
// extension's own bytes, which stay valid only until the extensions change.
extern "C" int flipset_extension(const flipset_animation* animation, std::size_t index, int* label,
                                 std::size_t* before, const unsigned char** data,
                                 std::size_t* size) {
    if (animation == nullptr || index >= animation->extensions.size())
        return FLIPSET_FAILED;
    const KeptExtension& extension = animation->extensions[index];
    if (label != nullptr)
        *label = extension.label;
    if (before != nullptr)
        *before = extension.before;
    if (data != nullptr)
        *data = extension.data.data();
    if (size != nullptr)
        *size = extension.data.size();
    return FLIPSET_OK;
}

extern "C" int flipset_extension_add(flipset_animation* animation, int label, std::size_t before,
                                     const void* data, std::size_t size, flipset_report* report) {
    if (animation == nullptr || data == nullptr)
        return refuse_call(report, "no records or no data");
    // Only 0–255 are allowed, and 0xF9 (graphic control) is refused.
    if (label < 0 || label > 255 || label == 0xF9)
        return refuse_call(report, "the label is no byte, or graphic control");
    // A before value equal to the frame count places the extension after the last frame.
    if (before > animation->frames.size())
        return refuse_call(report, "the place is past the last frame");
    auto* bytes = static_cast<const unsigned char*>(data);
    if (!well_formed_sub_blocks(bytes, size))
        return refuse_call(report, "the data are not sub-blocks ending in their zero");
    try {
        KeptExtension extension;
        extension.label = label;
        extension.before = before;
        extension.data.assign(bytes, bytes + size);
        // upper_bound keeps the extensions sorted by before and puts the new one after any with
        // the same place. With befores [0,2,2,5], adding before=2 lands at index 3.
        auto at = std::upper_bound(animation->extensions.begin(), animation->extensions.end(),
                                   before, [](std::size_t place, const KeptExtension& kept) {
                                       return place < kept.before;
                                   });
        animation->extensions.insert(at, std::move(extension));
    } catch (const std::bad_alloc&) {
        return no_memory_call(report);
    }
    return call_done(report);
}

extern "C" int flipset_extension_remove(flipset_animation* animation, std::size_t index,
                                        flipset_report* report) {
    if (animation == nullptr || index >= animation->extensions.size())
        return refuse_call(report, "no such extension");
    // Erasing shifts every later extension's index down by one.
    animation->extensions.erase(animation->extensions.begin() +
                                static_cast<std::ptrdiff_t>(index));
    return call_done(report);
}

// Fills in the screen size from the header's GIF and each frame's size and transparency from its
// own GIF. Every GIF is looked up in the given set.
extern "C" int flipset_facts(flipset_animation* animation, const flipset_files* files,
                             flipset_report* report) {
    if (animation == nullptr || files == nullptr)
        return refuse_call(report, "no records or no files");
    return run_call(report, [&](RunState& run) {
        MemoryRun memory;
        memory.inputs = files;
        GifFacts header;
        start_run(run, nullptr, &memory);
        // The header read's outcome is not checked, and the screen size is copied from whatever
        // the read left in header.
        run_body(run, [&] { read_gif_facts(run, animation->filename.c_str(), header); });
        animation->screen_width = header.screen_width;
        animation->screen_height = header.screen_height;
        // A GIF named by many frames one after another (a held picture) is
        // read once, and a name the set lacks is not read at all: its facts
        // are unknown, as a read would find, without a failed run to end.
        const std::string* last_name = nullptr;
        GifFacts facts;
        for (FrameRecord& frame : animation->frames) {
            // Only a run of consecutive equal names reuses the facts. The order A, B, A reads A
            // twice.
            if (last_name == nullptr || frame.filename != *last_name) {
                facts = GifFacts{};
                const std::size_t missing = static_cast<std::size_t>(-1);
                if (flipset_files_find(files, frame.filename.c_str()) != missing) {
                    start_run(run, nullptr, &memory);
                    run_body(run, [&] { read_gif_facts(run, frame.filename.c_str(), facts); });
                }
                last_name = &frame.filename;
            }
            frame.width = facts.width;
            frame.height = facts.height;
            // own_colors is -1 when the width is unknown (negative), and otherwise follows
            // localcolor: 1 if it is nonzero, 0 if it is zero.
            frame.own_colors = facts.width < 0 ? -1 : frame.localcolor != 0 ? 1 : 0;
            frame.gif_transparent = facts.transparent;
        }
        animation->depends_known = false;
        // The run's report is set to done after every read, replacing whatever the last read left
        // there.
        report_done(run.report);
    });
}
