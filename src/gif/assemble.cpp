// The assembling mode.
#include "gif/assemble.h"

#include <cstdint>
#include <cstring>

#include "control/control_reader.h"
#include "gif/blocks.h"
#include "platform/platform.h"
#include "run/report.h"

namespace {

// The header GIF supplies fields that are written as they are, so an end of
// file inside them would put 0xFF bytes into the animation: it is reported.
int read_header_byte(RunState& run) {
    int value = read_byte(run);
    if (value == EOF)
        report_and_exit(run, 34, msg_unexpected_end);
    return value;
}

int read_header_word(RunState& run) {
    int low = read_header_byte(run);
    int high = read_header_byte(run);
    return low + high * 256;
}

void write_screen(RunState& run) {
    char name[max_token_length + 1];
    // An empty or comment-only control file gives the empty name, whose
    // opening fails.
    read_token(run, name);
    if (!open_input(run, in_directory(run, name)))
        report_and_exit(run, 5, msg_cannot_open_input);
    check_signature(run, 6, 7, 8);
    for (int i = 0; i < 3; ++i)
        read_header_byte(run);  // the version: the animation is always 89a
    write_bytes(run, reinterpret_cast<const unsigned char*>("GIF89a"), 6);

    // Sizes of 0 or less and negative background or ratio keep the header
    // GIF's own value.
    int width = read_header_word(run);
    std::int32_t sizex = read_number(run);
    write_word(run, sizex > 0 ? sizex : width);
    int height = read_header_word(run);
    std::int32_t sizey = read_number(run);
    write_word(run, sizey > 0 ? sizey : height);
    int screen_packed = read_header_byte(run);
    write_byte(run, screen_packed);
    int background = read_header_byte(run);
    std::int32_t wanted_background = read_number(run);
    write_byte(run, wanted_background >= 0 ? wanted_background : background);
    int ratio = read_header_byte(run);
    std::int32_t wanted_ratio = read_number(run);
    write_byte(run, wanted_ratio >= 0 ? wanted_ratio : ratio);

    if (screen_packed & table_present) {
        int size = color_table_bytes(screen_packed);
        for (int i = 0; i < size; ++i)
            run.color_table[i] = static_cast<unsigned char>(read_header_byte(run));
        write_bytes(run, run.color_table, size);
    }
    // Nothing behind the global colour table is read.
    close_input(run);
}

void write_looping_extension(RunState& run) {
    if (run.extras != nullptr && run.extras->play_once) {
        read_number(run);  // the text's loop count, which plays no part
        return;
    }
    const unsigned char start[] = {extension_introducer, application_label, 0x0B};
    write_bytes(run, start, sizeof start);
    write_bytes(run, reinterpret_cast<const unsigned char*>("NETSCAPE2.0"), 11);
    // One sub-block of three bytes: id 1, then the loop count.
    const unsigned char sub_block[] = {0x03, 0x01};
    write_bytes(run, sub_block, sizeof sub_block);
    write_word(run, read_number(run));
    write_byte(run, 0);
}

// One frame: its record has been read up to the name, which is given.
void write_frame(RunState& run, const char* name) {
    std::int32_t posx = read_number(run);
    std::int32_t posy = read_number(run);
    std::int32_t localcolor = read_number(run);
    std::int32_t disposal = read_number(run);
    std::int32_t input = read_number(run);
    // Unsigned images of the numbers: the bits are what is wanted, and a
    // negative number shifted as an int would be undefined.
    auto gce_packed = static_cast<int>(((static_cast<std::uint32_t>(disposal) & 7u) << 2) |
                                       ((static_cast<std::uint32_t>(input) & 1u) << 1));
    std::int32_t delay = read_number(run);
    std::int32_t transparent = read_number(run);
    if (transparent >= 0)
        gce_packed |= 1;

    if (!open_input(run, in_directory(run, name)))
        report_and_exit(run, 10, msg_cannot_open_input);
    check_signature(run, 11, 12, 13);
    for (int i = 0; i < 7; ++i)
        read_byte(run);  // version, screen width and height
    int screen_packed = read_byte(run);
    if ((screen_packed & table_present) == 0)
        report_and_exit(run, 14, msg_no_global_table);
    // As a local table: presence and size stay, the sort flag moves from bit 3
    // to bit 5, the colour resolution is dropped.
    int table_packed = (screen_packed & 0x87) | ((screen_packed & 0x08) << 2);
    int table_size = color_table_bytes(screen_packed);
    read_byte(run);  // background
    read_byte(run);  // aspect ratio
    read_bytes(run, run.color_table, table_size);

    // The frame GIF's extensions are skipped; only a transparent index in its
    // graphic control extension is taken, and only when the record asks for it.
    int tag = read_byte(run);
    while (tag == extension_introducer) {
        int label = read_byte(run);
        if (label == graphic_control_label) {
            GraphicControl gce = read_graphic_control(run, 15);
            if (transparent == -1 && (gce.packed & 1)) {
                gce_packed |= 1;
                transparent = gce.index;
            }
        } else {
            skip_sub_blocks(run);
        }
        tag = read_byte(run);
    }
    if (tag != image_separator)
        report_and_exit(run, 16, msg_unknown_tag);

    if (transparent < 0)
        transparent = 0;
    const unsigned char gce_start[] = {extension_introducer, graphic_control_label, 0x04};
    write_bytes(run, gce_start, sizeof gce_start);
    write_byte(run, gce_packed);
    write_word(run, delay);
    write_byte(run, transparent);
    write_byte(run, 0);

    write_byte(run, image_separator);
    for (int i = 0; i < 4; ++i)
        read_byte(run);  // the frame's own left and top
    write_word(run, posx);
    write_word(run, posy);
    copy_bytes(run, 4);  // width and height, unchanged
    int image_packed = read_byte(run);
    if (image_packed & table_present) {
        // The image's own local table replaces the frame GIF's global one.
        table_packed = image_packed;
        table_size = color_table_bytes(image_packed);
        read_bytes(run, run.color_table, table_size);
    }
    // Interlace and the reserved bits always pass; the table bits come from
    // the chosen table, or are all clear when the global table is used.
    write_byte(run, (image_packed & 0x58) | (localcolor != 0 ? table_packed : 0));
    if (localcolor != 0)
        write_bytes(run, run.color_table, table_size);
    copy_byte(run);  // LZW minimum code size
    copy_sub_blocks(run);
    // Only the first image of a frame GIF is used; the rest is not read.
    close_input(run);
}

void write_comment(RunState& run) {
    const unsigned char start[] = {extension_introducer, comment_label,
                                   static_cast<unsigned char>(own_comment_length)};
    write_bytes(run, start, sizeof start);
    write_bytes(run, reinterpret_cast<const unsigned char*>(own_comment), own_comment_length);
    write_byte(run, 0);
}

// The kept extensions from `next` on that stand before frame `frame` (all
// that are left, at the end); returns where the next ones start.
std::size_t write_extensions(RunState& run, std::size_t next, std::size_t frame, bool at_end) {
    if (run.extras == nullptr || run.extras->extensions == nullptr)
        return next;
    const std::vector<KeptExtension>& extensions = *run.extras->extensions;
    for (; next < extensions.size() && (at_end || extensions[next].before <= frame); ++next) {
        const KeptExtension& extension = extensions[next];
        write_byte(run, extension_introducer);
        write_byte(run, extension.label);
        if (!write_output(run.output, extension.data.data(), extension.data.size()))
            report_and_exit(run, run.output.write_code, run.output.write_message);
    }
    return next;
}

}  // namespace

void assemble_animation(RunState& run, const char* control_path, const char* output_path) {
    if (!open_control(run, control_path))
        report_and_exit(run, 3, msg_cannot_open_control);
    if (!open_output(run.output, output_path, 32, false))
        report_and_exit(run, 4, msg_cannot_open_output);

    write_screen(run);
    write_looping_extension(run);
    char name[max_token_length + 1];
    std::size_t next_extension = 0;
    for (std::size_t frame = 0;; ++frame) {
        read_token(run, name);
        // Looked at after the token is read: a name with nothing behind it
        // up to the end of the file is not used.
        if (run.control_ended)
            break;
        next_extension = write_extensions(run, next_extension, frame, false);
        write_frame(run, name);
        run.frames_done += 1;
        report_progress(run);
    }
    write_extensions(run, next_extension, 0, true);
    write_comment(run);
    write_byte(run, trailer);

    std::fclose(run.control);
    run.control = nullptr;
    if (!finish_output(run.output, true))
        report_and_exit(run, run.output.write_code, run.output.write_message);
}
