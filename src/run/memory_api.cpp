// The C API's runs in memory and its records: the same runs as on files, with
// the memory side of the files beneath them.
#include <cstdlib>
#include <cstring>
#include <new>

#include "control/control_reader.h"
#include "control/records.h"
#include "platform/memory/memory_files.h"
#include "platform/platform.h"
#include "run/report.h"
#include "run/run.h"

namespace {

// A control text or a GIF of the caller's: NULL is the empty input.
const unsigned char* bytes_of(const void* data, std::size_t& size) {
    // A static byte lets a NULL input become a non-null pointer with size 0, so the run sees an
    // empty input and not a null one.
    static const unsigned char nothing = 0;
    if (data == nullptr) {
        size = 0;
        return &nothing;
    }
    return static_cast<const unsigned char*>(data);
}

}  // namespace

extern "C" int flipset_split_memory(const void* gif, std::size_t size, flipset_files* files,
                                    int* loop_count, flipset_report* report) {
    // Set before anything else, so the caller holds -1 on every path where the run does not reach
    // its end.
    if (loop_count != nullptr)
        *loop_count = -1;
    return run_call(report, [&](RunState& run) {
        if (files == nullptr) {
            run_usage(run);
            return;
        }
        MemoryRun memory;
        memory.main_input = bytes_of(gif, size);
        memory.main_input_size = size;
        memory.outputs = files;
        run_split(run, memory_main_input, nullptr, &memory);
        // Copied only after run_split returns, so it holds the loop count the run itself recorded.
        if (loop_count != nullptr)
            *loop_count = run.loop_count;
    });
}

extern "C" int flipset_assemble_memory(const void* control, std::size_t control_size,
                                       const flipset_files* files, unsigned char** gif,
                                       std::size_t* gif_size, flipset_report* report) {
    // Both outputs are cleared first, so a failed or refused call leaves the caller with NULL and
    // 0.
    if (gif != nullptr)
        *gif = nullptr;
    if (gif_size != nullptr)
        *gif_size = 0;
    return run_call(report, [&](RunState& run) {
        if (gif == nullptr || gif_size == nullptr) {
            run_usage(run);
            return;
        }
        flipset_files* output = flipset_files_new();
        if (output == nullptr) {
            report_no_memory(run.report);
            return;
        }
        MemoryRun memory;
        memory.main_input = bytes_of(control, control_size);
        memory.main_input_size = control_size;
        memory.inputs = files;
        memory.outputs = output;
        run_assemble(run, memory_main_input, memory_main_output, nullptr, &memory);
        // The GIF is taken from the scratch collection only on success, and before that collection
        // is freed just below.
        if (run.report.status == 0)
            *gif = take_memory_file(output, memory_main_output, gif_size);
        flipset_files_free(output);
    });
}

extern "C" void flipset_free(void* pointer) {
    std::free(pointer);
}

extern "C" flipset_animation* flipset_animation_new(std::size_t frame_count) {
    // calloc zeroes the record, so a frame count of 0 returns it with no frame array and a count
    // of 0.
    auto* animation = static_cast<flipset_animation*>(std::calloc(1, sizeof(flipset_animation)));
    if (animation == nullptr || frame_count == 0)
        return animation;
    animation->frames =
        static_cast<flipset_frame*>(std::calloc(frame_count, sizeof(flipset_frame)));
    // If the frames cannot be allocated, the record goes as well, so the caller gets either both
    // or NULL.
    if (animation->frames == nullptr) {
        std::free(animation);
        return nullptr;
    }
    animation->frame_count = frame_count;
    return animation;
}

extern "C" void flipset_animation_free(flipset_animation* animation) {
    if (animation == nullptr)
        return;
    std::free(animation->frames);
    std::free(animation);
}

extern "C" int flipset_parse(const void* control, std::size_t control_size,
                             flipset_animation** animation, flipset_report* report) {
    // Cleared first, so the caller gets NULL whenever the records are not handed out.
    if (animation != nullptr)
        *animation = nullptr;
    return run_call(report, [&](RunState& run) {
        if (animation == nullptr) {
            run_usage(run);
            return;
        }
        flipset_animation* records = flipset_animation_new(0);
        if (records == nullptr) {
            report_no_memory(run.report);
            return;
        }
        MemoryRun memory;
        memory.main_input = bytes_of(control, control_size);
        memory.main_input_size = control_size;
        start_run(run, nullptr, &memory);
        // The run ends inside report_and_exit; the catch lets control reach the code below, which
        // hands the records out only when the status is 0 and frees them otherwise.
        try {
            if (!open_control(run, memory_main_input))
                report_and_exit(run, no_memory_code, msg_no_memory);
            read_records(run, *records);
            report_and_exit(run, 2, msg_no_errors);
        } catch (const RunEnded&) {
        }
        if (run.report.status == 0)
            *animation = records;
        else
            flipset_animation_free(records);
    });
}

extern "C" int flipset_format(const flipset_animation* animation, char** text, std::size_t* size) {
    if (text != nullptr)
        *text = nullptr;
    if (size != nullptr)
        *size = 0;
    // -1 means bad arguments or a failed write; 1 the header name; i + 2 frame i, so the third
    // frame (i = 2) gives 4. Values of i at or above 0x7FFFFFFE give 0x7FFFFFFF, so the result
    // always fits in an int.
    if (animation == nullptr || text == nullptr || size == nullptr)
        return -1;
    if (!is_control_name(animation->header.filename))
        return 1;
    for (std::size_t i = 0; i < animation->frame_count; ++i)
        if (!is_control_name(animation->frames[i].filename))
            return static_cast<int>(i < 0x7FFFFFFE ? i + 2 : 0x7FFFFFFF);
    flipset_files* output = flipset_files_new();
    if (output == nullptr)
        return -1;
    flipset_report report;
    run_call(&report, [&](RunState& run) {
        MemoryRun memory;
        memory.outputs = output;
        start_run(run, nullptr, &memory);
        try {
            // The control text is written into the scratch collection's main output file; if that
            // cannot be opened, the run ends with code 33.
            if (!open_output(run.control_output, memory_main_output, 33, false))
                report_and_exit(run, 33, msg_cannot_write);
            write_records(run, *animation);
            report_and_exit(run, 2, msg_no_errors);
        } catch (const RunEnded&) {
        }
    });
    std::size_t length = 0;
    unsigned char* bytes =
        report.status == 0 ? take_memory_file(output, memory_main_output, &length) : nullptr;
    flipset_files_free(output);
    if (bytes == nullptr)
        return -1;
    // One more byte for the terminator, so the text can be used as a C string.
    auto* terminated = static_cast<char*>(std::realloc(bytes, length + 1));
    // When realloc fails, the old block is still allocated and must be freed here.
    if (terminated == nullptr) {
        std::free(bytes);
        return -1;
    }
    terminated[length] = '\0';
    *text = terminated;
    *size = length;
    return 0;
}
