// Control-file records.
#include "control/records.h"

#include <cstdlib>
#include <cstring>

#include "control/control_reader.h"
#include "control/control_writer.h"
#include "run/report.h"

namespace {

// The seven numbers behind a frame's name, in the order the control file holds them.
constexpr int frame_fields = 7;

// Makes room for one more frame. Nothing changes while frame_count is below capacity; otherwise
// capacity doubles, starting at 64 (0 to 64, then 128, 256, ...). On a failed realloc, frames and
// capacity stay as they were.
bool grow_frames(flipset_animation& animation, std::size_t& capacity) {
    if (animation.frame_count < capacity)
        return true;
    std::size_t more = capacity == 0 ? 64 : capacity * 2;
    void* grown = std::realloc(animation.frames, more * sizeof *animation.frames);
    if (grown == nullptr)
        return false;
    animation.frames = static_cast<flipset_frame*>(grown);
    capacity = more;
    return true;
}

}  // namespace

void read_records(RunState& run, flipset_animation& animation) {
    flipset_header& header = animation.header;
    read_token(run, reinterpret_cast<char(&)[max_token_length + 1]>(header.filename));
    header.line = run.token_line;
    header.sizex = read_number(run);
    header.sizey = read_number(run);
    header.background = read_number(run);
    header.ratio = read_number(run);
    header.loopcount = read_number(run);

    // Zero because `animation` must start empty, so the first frame record makes the first block
    // of 64.
    std::size_t capacity = 0;
    for (;;) {
        char name[max_token_length + 1];
        read_token(run, name);
        // As in the assembler: a name with nothing behind it up to the end
        // of the file is no record.
        if (run.control_ended)
            return;
        // Grown before the frame is filled, so frame_count always indexes a slot that exists.
        if (!grow_frames(animation, capacity))
            report_and_exit(run, no_memory_code, msg_no_memory);
        flipset_frame& frame = animation.frames[animation.frame_count];
        std::memcpy(frame.filename, name, sizeof frame.filename);
        frame.line = run.token_line;
        // Read in the order of frame_heading and of write_records, so a written control file reads
        // back into the same fields.
        int* fields[frame_fields] = {&frame.posx,  &frame.posy,  &frame.localcolor, &frame.disposal,
                                     &frame.input, &frame.delay, &frame.transpar};
        for (int* field : fields)
            *field = read_number(run);
        // Counted only after all seven numbers are in. A missing or bad number ends the run in
        // read_number, so a half-read frame is never counted.
        animation.frame_count += 1;
    }
}

// The reader ends a token at any byte of 32 or less and takes ';' as the start of a comment. So "a
// b.gif" or "x;y.gif" would not read back as one name.
bool is_control_name(const char* name) {
    // Records hold at most one byte more than a name: a name that fills them
    // has no terminator and is too long.
    std::size_t length = strnlen(name, max_token_length + 1);
    if (length == 0 || length > max_token_length)
        return false;
    for (const char* ch = name; *ch != '\0'; ++ch)
        if (static_cast<unsigned char>(*ch) <= ' ' || *ch == ';')
            return false;
    return true;
}

// Writes the heading line, the header record, then the frame heading and one line per frame. Any
// failed write ends the run through report_and_exit.
void write_records(RunState& run, const flipset_animation& animation) {
    const flipset_header& header = animation.header;
    write_control_text(run, header_heading);
    write_control_text(run, "\n");
    const int header_values[] = {header.sizex, header.sizey, header.background, header.ratio,
                                 header.loopcount};
    write_record(run, header.filename, header_values, 5);
    write_control_text(run, "\n");
    write_control_text(run, frame_heading);
    write_control_text(run, "\n");
    for (std::size_t i = 0; i < animation.frame_count; ++i) {
        const flipset_frame& frame = animation.frames[i];
        const int values[frame_fields] = {frame.posx,     frame.posy,  frame.localcolor,
                                          frame.disposal, frame.input, frame.delay,
                                          frame.transpar};
        write_record(run, frame.filename, values, frame_fields);
        write_control_text(run, "\n");
    }
}
