// The C API's runs in memory: the same runs as on files, with the memory side
// of the files beneath them, and the records a split notes beside its files.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "api/calls.h"
#include "api/run.h"
#include "control/control_reader.h"
#include "gif/assemble.h"
#include "gif/split.h"
#include "platform/memory/memory_files.h"
#include "platform/platform.h"
#include "records/animation.h"
#include "run/report.h"

namespace {

// A run in memory whose own input is the caller's control text or GIF (NULL
// is the empty input).
MemoryRun reading(const void* data, std::size_t size) {
    static const unsigned char nothing = 0;
    MemoryRun memory;
    memory.main_input = data == nullptr ? &nothing : static_cast<const unsigned char*>(data);
    memory.main_input_size = data == nullptr ? 0 : size;
    return memory;
}

// Whether `size` bytes at `data` lie within a file of the set: a split into
// the set that holds its own input would free those bytes while it reads them.
bool within_set(const void* data, std::size_t size, const flipset_files* files) {
    auto* start = static_cast<const unsigned char*>(data);
    for (const flipset_files::Entry& entry : files->entries)
        if (start != nullptr && start < entry.data + entry.size && start + size > entry.data)
            return true;
    return false;
}

// Reads the control text into `records` with the run's reader; the run's
// report tells how it went.
void parse_into(RunState& run, const void* control, std::size_t size, flipset_animation& records) {
    MemoryRun memory = reading(control, size);
    start_run(run, nullptr, &memory);
    run_body(run, [&] {
        if (!open_control(run, memory_main_input))
            report_and_exit(run, FLIPSET_E_OUT_OF_MEMORY, msg_no_memory);
        read_records(run, records);
    });
}

// The split, or the look, in memory into `files`; with `records`, they get
// the records of its control text and what it noted.
void split_into(RunState& run, const void* gif, std::size_t size, const flipset_options* options,
                flipset_files* files, bool looking, flipset_animation* records) {
    MemoryRun memory = reading(gif, size);
    memory.outputs = files;
    // The frames' bytes are the input's, give or take a header each.
    memory.split_output_size = looking ? 0 : size;
    SplitNotes notes;
    start_run(run, nullptr, &memory);
    run.any_frame_count = true;
    run.looking = looking;
    run.notes = records != nullptr ? &notes : nullptr;
    take_options(run, options);
    run_body(run, [&] { split_animation(run, memory_main_input); });
    if (run.report.status != 0 || records == nullptr)
        return;
    take_notes(*records, run.loop_count, notes);
}

}  // namespace

extern "C" int flipset_split_memory(const void* gif, std::size_t size,
                                    const flipset_options* options, flipset_files* files,
                                    flipset_animation** animation, flipset_report* report) {
    if (animation != nullptr)
        *animation = nullptr;
    return run_call(report, [&](RunState& run) {
        if (files == nullptr) {
            run_usage(run);
            return;
        }
        std::unique_ptr<unsigned char[]> own_copy;
        if (within_set(gif, size, files)) {
            own_copy.reset(new unsigned char[size]);
            std::memcpy(own_copy.get(), gif, size);
            gif = own_copy.get();
        }
        std::unique_ptr<flipset_animation> records;
        if (animation != nullptr)
            records.reset(new flipset_animation);
        split_into(run, gif, size, options, files, false, records.get());
        if (run.report.status == 0 && animation != nullptr)
            *animation = records.release();
    });
}

extern "C" int flipset_look(const void* gif, std::size_t size, const flipset_options* options,
                            flipset_animation** animation, flipset_report* report) {
    if (animation != nullptr)
        *animation = nullptr;
    return run_call(report, [&](RunState& run) {
        if (animation == nullptr) {
            run_usage(run);
            return;
        }
        flipset_files files;
        std::unique_ptr<flipset_animation> records(new flipset_animation);
        split_into(run, gif, size, options, &files, true, records.get());
        if (run.report.status == 0)
            *animation = records.release();
    });
}

namespace {

// Assembles the control text from `files` into *gif; with `extras`, as an
// assembly from records.
void assemble_into(RunState& run, const void* control, std::size_t control_size,
                   const flipset_files* files, const flipset_options* options,
                   AssembleExtras* extras, unsigned char** gif, std::size_t* gif_size) {
    flipset_files output;
    MemoryRun memory = reading(control, control_size);
    memory.inputs = files;
    memory.outputs = &output;
    // The animation is about the frames' bytes, and a little more for
    // each frame's own extension and descriptor.
    memory.main_output_size = total_size(files) + (1u << 16);
    start_run(run, nullptr, &memory);
    run.extras = extras;
    take_options(run, options);
    run_body(run, [&] { assemble_animation(run, memory_main_input, memory_main_output); });
    if (run.report.status == 0)
        *gif = take_memory_file(&output, memory_main_output, gif_size);
}

// The records as the control file's columns, into *text (malloc'd, with a
// terminating zero).
void format_into(RunState& run, const flipset_animation& animation, char** text,
                 std::size_t* size) {
    flipset_files output;
    MemoryRun memory;
    memory.outputs = &output;
    start_run(run, nullptr, &memory);
    run_body(run, [&] {
        if (!open_output(run.control_output, memory_main_output, 33, false))
            report_and_exit(run, FLIPSET_E_OUT_OF_MEMORY, msg_no_memory);
        write_records(run, animation);
    });
    if (run.report.status != 0)
        return;
    std::size_t length = 0;
    unsigned char* bytes = take_memory_file(&output, memory_main_output, &length);
    // One more byte for the terminator, so the text can be used as a C string.
    auto* terminated = static_cast<char*>(std::realloc(bytes, length + 1));
    if (terminated == nullptr) {
        std::free(bytes);
        throw std::bad_alloc();
    }
    terminated[length] = '\0';
    *text = terminated;
    *size = length;
}

}  // namespace

extern "C" int flipset_assemble_memory(const void* control, std::size_t control_size,
                                       const flipset_files* files, const flipset_options* options,
                                       unsigned char** gif, std::size_t* gif_size,
                                       flipset_report* report) {
    if (gif != nullptr)
        *gif = nullptr;
    if (gif_size != nullptr)
        *gif_size = 0;
    return run_call(report, [&](RunState& run) {
        if (gif == nullptr || gif_size == nullptr) {
            run_usage(run);
            return;
        }
        assemble_into(run, control, control_size, files, options, nullptr, gif, gif_size);
    });
}

extern "C" int flipset_assemble_records(const flipset_animation* animation,
                                        const flipset_files* files,
                                        const flipset_options* options, unsigned char** gif,
                                        std::size_t* gif_size, flipset_report* report) {
    if (gif != nullptr)
        *gif = nullptr;
    if (gif_size != nullptr)
        *gif_size = 0;
    return run_call(report, [&](RunState& run) {
        if (animation == nullptr || gif == nullptr || gif_size == nullptr) {
            run_usage(run);
            return;
        }
        if (!check_records(*animation, run.report))
            return;
        char* text = nullptr;
        std::size_t text_size = 0;
        format_into(run, *animation, &text, &text_size);
        if (run.report.status != 0)
            return;
        std::unique_ptr<char, decltype(&std::free)> owned(text, &std::free);
        AssembleExtras extras;
        extras.play_once = animation->loopcount == FLIPSET_PLAY_ONCE;
        bool drop = options != nullptr &&
                    options->size >= offsetof(flipset_options, drop_extensions) + sizeof(int) &&
                    options->drop_extensions != 0;
        extras.extensions = drop ? nullptr : &animation->extensions;
        assemble_into(run, text, text_size, files, options, &extras, gif, gif_size);
    });
}

extern "C" int flipset_parse(const void* control, std::size_t control_size,
                             flipset_animation** animation, flipset_report* report) {
    if (animation != nullptr)
        *animation = nullptr;
    return run_call(report, [&](RunState& run) {
        if (animation == nullptr) {
            run_usage(run);
            return;
        }
        std::unique_ptr<flipset_animation> records(new flipset_animation);
        parse_into(run, control, control_size, *records);
        if (run.report.status == 0)
            *animation = records.release();
    });
}

extern "C" int flipset_format(const flipset_animation* animation, char** text, std::size_t* size,
                              flipset_report* report) {
    if (text != nullptr)
        *text = nullptr;
    if (size != nullptr)
        *size = 0;
    if (animation == nullptr || text == nullptr || size == nullptr)
        return refuse_call(report, "no records or no place for the text");
    if (!is_control_name(animation->filename))
        return refuse_record_call(report, FLIPSET_E_NAME, 0, "filename",
                                  "is no name a control file can hold");
    for (std::size_t i = 0; i < animation->frames.size(); ++i)
        if (!is_control_name(animation->frames[i].filename))
            return refuse_record_call(report, FLIPSET_E_NAME, i + 1, "filename",
                                      "is no name a control file can hold");
    return run_call(report, [&](RunState& run) { format_into(run, *animation, text, size); });
}
