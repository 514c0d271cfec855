// The splitting mode.
#include "gif/split.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "control/control_writer.h"
#include "gif/blocks.h"
#include "platform/platform.h"
#include "run/report.h"

namespace {

// Values read from the input are ints that may be -1 (a byte past the end) or
// -257 (a word past the end); they are listed as they are. A right shift of a
// negative int is implementation-defined, so the sign-keeping shift is spelled out.
int shift_right(int value, int bits) {
    return value < 0 ? ~(~value >> bits) : value >> bits;
}

// What the splitter carries from one block to the next.
struct SplitState {
    int screen_packed = 0;
    int background = 0;
    int ratio = 0;
    int table_size = 0;  // bytes of the input's global colour table, 0 without one
    // The most recent graphic control extension. Not reset when an image uses
    // it: an image without one of its own is listed with the timing of the
    // last one before it.
    int last_gce_packed = 0;
    int last_delay = 0;
    int last_transparent = 0;
    bool pending_transparency = false;  // set by a transparent extension, cleared by the next image
    // Written into a frame GIF when a transparency is pending: only the flag
    // and the index, never the timing, which goes into the control file.
    unsigned char gce_template[8] = {
        extension_introducer, graphic_control_label, 0x04, 0, 0, 0, 0, 0};
    // "_001_.gif" to "_999_.gif", then (in memory) "_1000_.gif" and on.
    char frame_name[32] = "_001_.gif";
    std::size_t frame_number = 1;
};

void create_frame_output(RunState& run, const char* path) {
    // A split keeps what it has written when it fails later: the frames
    // before the failure are still good, and the one in progress is kept as
    // far as the input went.
    if (!open_output(run.output, in_directory(run, path), 32, true))
        report_and_exit(run, 25, msg_cannot_open_output);
}

// A frame is placed as soon as it is complete, unless placing it would
// write over the input, which is still being read ("_001_.gif" split in its
// own folder, copied in place): then it waits until the input is closed.
// Every file that waits is that same input, so only the last one to wait
// decides what it will hold, and the one before it is dropped.
void close_output(RunState& run) {
    run.output.still_read = run.input;
    if (!finish_output(run.output, true))
        report_and_exit(run, run.output.write_code, run.output.write_message);
    if (run.output.deferred) {
        if (run.deferred_output.stream != nullptr)
            finish_output(run.deferred_output, false);
        move_output(run.deferred_output, run.output);
    }
}

// The input's version, screen descriptor and global colour table, read
// whole before anything is created: an input cut short inside them is
// reported with nothing created or replaced.
struct InputHeader {
    unsigned char version[3];
    unsigned char screen[7];  // width, height, packed byte, background, ratio
};

void read_header_part(RunState& run, unsigned char* buffer, int count) {
    if (read_bytes(run, buffer, count) != count)
        report_and_exit(run, 35, msg_unexpected_end);
}

void read_input_header(RunState& run, SplitState& split, InputHeader& header) {
    read_header_part(run, header.version, sizeof header.version);
    read_header_part(run, header.screen, sizeof header.screen);
    split.screen_packed = header.screen[4];
    split.background = header.screen[5];
    split.ratio = header.screen[6];
    if (run.notes != nullptr) {
        run.notes->screen_width = header.screen[0] + header.screen[1] * 256;
        run.notes->screen_height = header.screen[2] + header.screen[3] * 256;
    }
    if (split.screen_packed & table_present) {
        split.table_size = color_table_bytes(split.screen_packed);
        read_header_part(run, run.color_table, split.table_size);
    }
}

void write_header_gif(RunState& run, const SplitState& split, const InputHeader& header) {
    // "_000_.gif" is complete before "_000_.ctr" is opened; until then a
    // failure leaves an existing "_000_.gif" as it was.
    if (!open_output(run.output, in_directory(run, "_000_.gif"), 32, false))
        report_and_exit(run, 25, msg_cannot_open_output);
    if (!open_output(run.control_output, in_directory(run, "_000_.ctr"), 33, true))
        report_and_exit(run, 17, msg_cannot_open_output);
    write_control_text(run, header_heading);
    write_control_text(run, "\n");

    // The header GIF keeps the input's version.
    write_bytes(run, reinterpret_cast<const unsigned char*>("GIF"), 3);
    write_bytes(run, header.version, sizeof header.version);
    write_bytes(run, header.screen, sizeof header.screen);
    // The loop count is listed as 0, whatever the input's was: run.loop_count
    // hands the input's own to callers that want to keep it.
    const int values[] = {header.screen[0] + header.screen[1] * 256,
                          header.screen[2] + header.screen[3] * 256, split.background, split.ratio,
                          0};
    write_record(run, "_000_.gif", values, 5);
    if (run.notes != nullptr) {
        run.notes->header_name = "_000_.gif";
        std::copy(values, values + 5, run.notes->header);
    }
    write_bytes(run, run.color_table, split.table_size);
    write_byte(run, trailer);
    close_output(run);
    write_control_text(run, "\n");
    write_control_text(run, frame_heading);
    write_control_text(run, "\n");
}

void read_graphic_control_extension(RunState& run, SplitState& split) {
    GraphicControl gce = read_graphic_control(run, 23);
    split.last_gce_packed = gce.packed;
    split.gce_template[3] = static_cast<unsigned char>(gce.packed & 1);
    if (gce.packed & 1)
        split.pending_transparency = true;
    split.last_delay = gce.delay;
    split.last_transparent = gce.index;
    split.gce_template[6] = static_cast<unsigned char>(gce.index);
}

void write_frame_record(RunState& run, const SplitState& split, int left, int top,
                        int image_packed) {
    const int values[] = {left,
                          top,
                          shift_right(image_packed, 7),  // 1 with a local table; -1 past the end
                          shift_right(split.last_gce_packed, 2) & 7,
                          shift_right(split.last_gce_packed, 1) & 1,
                          split.last_delay,
                          split.pending_transparency ? split.last_transparent : -1};
    write_record(run, split.frame_name, values, 7);
    write_control_text(run, "\n");
    if (run.notes != nullptr) {
        run.notes->frames.emplace_back();
        FrameNote& note = run.notes->frames.back();
        note.name = split.frame_name;
        std::copy(values, values + 7, note.values);
    }
}

void skip_table(RunState& run, int packed) {
    unsigned char table[max_color_table_bytes];
    read_bytes(run, table, color_table_bytes(packed));
}

void write_frame_gif(RunState& run, SplitState& split) {
    int left = read_word(run);
    int top = read_word(run);
    int width = read_word(run);
    int height = read_word(run);
    int image_packed = read_byte(run);
    // The record goes out before the frame file is created, so it stays
    // listed even when creating the file fails.
    write_frame_record(run, split, left, top, image_packed);
    if (run.notes != nullptr) {
        FrameNote& note = run.notes->frames.back();
        note.width = width;
        note.height = height;
        note.own_colors = (image_packed & table_present) ? 1 : 0;
    }
    if (run.looking) {
        // Everything is read as a split reads it, and nothing written.
        if (image_packed & table_present)
            skip_table(run, image_packed);
        split.pending_transparency = false;
        read_byte(run);  // LZW minimum code size
        skip_image_sub_blocks(run);
        return;
    }
    create_frame_output(run, split.frame_name);

    // The frame GIF's screen is exactly the image's size.
    write_bytes(run, reinterpret_cast<const unsigned char*>("GIF89a"), 6);
    write_word(run, width);
    write_word(run, height);
    if (image_packed & table_present) {
        // The local table becomes the frame GIF's global one: presence and
        // size stay, the colour resolution is set to the size, and the sort
        // flag moves from bit 5 to the screen's bit 3.
        write_byte(run, (image_packed & 0x87) | ((image_packed & 7) << 4) |
                            (shift_right(image_packed, 2) & 0x08));
        write_byte(run, split.background);
        write_byte(run, split.ratio);
        copy_bytes(run, color_table_bytes(image_packed));
    } else {
        write_byte(run, split.screen_packed);
        write_byte(run, split.background);
        write_byte(run, split.ratio);
        write_bytes(run, run.color_table, split.table_size);
    }
    if (split.pending_transparency) {
        write_bytes(run, split.gce_template, sizeof split.gce_template);
        split.pending_transparency = false;
    }
    const unsigned char at_origin[] = {image_separator, 0, 0, 0, 0};
    write_bytes(run, at_origin, sizeof at_origin);
    write_word(run, width);
    write_word(run, height);
    // Only the interlace flag stays.
    write_byte(run, image_packed & 0x40);
    copy_byte(run);  // LZW minimum code size
    copy_sub_blocks(run);
    write_byte(run, trailer);
    close_output(run);
}

// "_001_" to "_999_": three decimal digits, counted by hand. The tool stops
// there; a split in memory goes on with as many digits as the number needs.
void advance_frame_name(RunState& run, SplitState& split) {
    char* name = split.frame_name;
    split.frame_number += 1;
    if (split.frame_number <= 999) {
        for (int digit = 3; digit >= 1; --digit) {
            if (++name[digit] <= '9')
                return;
            name[digit] = '0';
        }
    }
    if (!run.any_frame_count)
        report_and_exit(run, 27, msg_too_many_pictures);
    std::snprintf(name, sizeof split.frame_name, "_%zu_.gif", split.frame_number);
}

// An extension other than graphic control, with its label read. The tool
// drops them; a split that notes them keeps each with its place, but for
// the looping extension, whose count the records hold, and the comment an
// assembly writes itself.
void read_other_extension(RunState& run, const SplitState& split, int label) {
    if (run.notes == nullptr) {
        if (label == application_label) {
            int loop_count = skip_application_extension(run);
            if (run.loop_count < 0)
                run.loop_count = loop_count;
        } else {
            skip_sub_blocks(run);
        }
        return;
    }
    KeptExtension extension;
    extension.label = label;
    extension.before = split.frame_number - 1;
    read_sub_blocks(run, extension.data);
    if (label == application_label) {
        int loop_count = looping_count(extension.data);
        if (loop_count >= 0) {
            if (run.loop_count < 0)
                run.loop_count = loop_count;
            return;
        }
    }
    const std::size_t own_size = static_cast<std::size_t>(own_comment_length) + 2;
    if (label == comment_label && extension.data.size() == own_size &&
        extension.data[0] == own_comment_length &&
        std::equal(extension.data.begin() + 1, extension.data.end() - 1, own_comment))
        return;
    run.notes->extensions.push_back(std::move(extension));
}

}  // namespace

void split_animation(RunState& run, const char* input_path) {
    // The input is opened and checked before anything is created, so a
    // mistyped name leaves the user's earlier split as it was.
    if (!open_input(run, input_path))
        report_and_exit(run, 17, msg_cannot_open_input);
    check_signature(run, 18, 19, 20);

    SplitState split;
    InputHeader header;
    read_input_header(run, split, header);
    write_header_gif(run, split, header);
    for (;;) {
        int tag = read_byte(run);
        if (tag == trailer) {
            close_input(run);
            return;
        }
        if (tag == EOF)
            report_and_exit(run, 22, msg_unexpected_end);
        if (tag == extension_introducer) {
            // Extensions other than graphic control are dropped; the first
            // looping extension's count is noted on the way.
            int label = read_byte(run);
            if (label == graphic_control_label)
                read_graphic_control_extension(run, split);
            else
                read_other_extension(run, split, label);
        } else if (tag == image_separator) {
            write_frame_gif(run, split);
            advance_frame_name(run, split);
            run.frames_done += 1;
            report_progress(run);
        } else {
            report_and_exit(run, 28, msg_unknown_tag);
        }
    }
}
