// GIF block primitives shared by both modes.
#include "gif/blocks.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "run/report.h"

namespace {

constexpr int max_sub_block = 255;

// Within a long image the caller hears how far the run has got every few
// megabytes, so a stop lands within a frame.
constexpr std::size_t progress_step = std::size_t{1} << 22;

void count_bytes(RunState& run, int count) {
    run.bytes_done += static_cast<std::size_t>(count) + 1;
    if (run.bytes_done - run.bytes_at_last_progress >= progress_step)
        report_progress(run);
}

}  // namespace

const char own_comment[] = "\nmade by flipset (https://flipset.example/)\n";
const int own_comment_length = static_cast<int>(sizeof own_comment - 1);
static_assert(sizeof own_comment - 1 <= 255, "the comment must fit one sub-block");

bool open_input(RunState& run, const char* path) {
    run.input = open_input_stream(run, path);
    return run.input != nullptr;
}

void close_input(RunState& run) {
    close_input_stream(run, run.input);
    run.input = nullptr;
}

int read_byte(RunState& run) {
    return get_byte(run.input);
}

void write_byte(RunState& run, int value) {
    // The cast keeps the low eight bits, so a -1 read past the end goes out as 0xFF.
    if (put_byte(static_cast<unsigned char>(value), run.output.stream) == EOF) {
        run.output.write_failed = true;
        report_and_exit(run, run.output.write_code, run.output.write_message);
    }
}

int copy_byte(RunState& run) {
    int value = read_byte(run);
    write_byte(run, value);
    return value;
}

int read_word(RunState& run) {
    // Two statements on purpose: inside one expression the compiler may do
    // the second read first.
    int low = read_byte(run);
    int high = read_byte(run);
    return low + high * 256;
}

void write_word(RunState& run, int value) {
    // Control-file numbers arrive here unchecked and may be negative; shifting
    // their unsigned image is defined, shifting a negative int is not.
    auto bits = static_cast<std::uint32_t>(value);
    write_byte(run, static_cast<int>(bits & 0xFFu));
    write_byte(run, static_cast<int>((bits >> 8) & 0xFFu));
}

int read_bytes(RunState& run, unsigned char* buffer, int count) {
    auto wanted = static_cast<std::size_t>(count);
    std::size_t got = read_block(buffer, wanted, run.input);
    std::memset(buffer + got, 0xFF, wanted - got);
    return static_cast<int>(got);
}

void write_bytes(RunState& run, const unsigned char* buffer, int count) {
    if (!write_output(run.output, buffer, static_cast<std::size_t>(count)))
        report_and_exit(run, run.output.write_code, run.output.write_message);
}

void copy_bytes(RunState& run, int count) {
    unsigned char buffer[max_color_table_bytes];
    while (count > 0) {
        int part = count < max_color_table_bytes ? count : max_color_table_bytes;
        read_bytes(run, buffer, part);
        write_bytes(run, buffer, part);
        count -= part;
    }
}

int color_table_bytes(int packed) {
    return 3 << ((packed & 7) + 1);
}

void check_signature(RunState& run, int code_g, int code_i, int code_f) {
    if (read_byte(run) != 'G')
        report_and_exit(run, code_g, msg_not_gif);
    if (read_byte(run) != 'I')
        report_and_exit(run, code_i, msg_not_gif);
    if (read_byte(run) != 'F')
        report_and_exit(run, code_f, msg_not_gif);
}

GraphicControl read_graphic_control(RunState& run, int size_code) {
    if (read_byte(run) != 4)
        report_and_exit(run, size_code, msg_not_gif);
    GraphicControl gce;
    gce.packed = read_byte(run);
    gce.delay = read_word(run);
    gce.index = read_byte(run);
    read_byte(run);  // the block terminator, not checked
    return gce;
}

void skip_sub_blocks(RunState& run) {
    unsigned char data[max_sub_block];
    for (int count = read_byte(run); count != 0; count = read_byte(run)) {
        if (count == EOF)
            report_and_exit(run, 24, msg_unexpected_end);
        read_bytes(run, data, count);
    }
}

int skip_application_extension(RunState& run) {
    unsigned char data[max_sub_block];
    bool looping = false;
    int loop_count = -1;
    int index = 0;
    for (int count = read_byte(run); count != 0; count = read_byte(run), ++index) {
        if (count == EOF)
            report_and_exit(run, 24, msg_unexpected_end);
        read_bytes(run, data, count);
        if (index == 0)
            looping = count == 11 && (std::memcmp(data, "NETSCAPE2.0", 11) == 0 ||
                                      std::memcmp(data, "ANIMEXTS1.0", 11) == 0);
        else if (index == 1 && looping && count >= 3 && data[0] == 1)
            loop_count = data[1] + data[2] * 256;
    }
    return loop_count;
}

void copy_sub_blocks(RunState& run) {
    // A whole sub-block at a time: its count byte and its data in one write.
    unsigned char block[1 + max_sub_block];
    for (int count = read_byte(run); count != 0; count = read_byte(run)) {
        if (count == EOF)
            report_and_exit(run, 26, msg_unexpected_end);
        block[0] = static_cast<unsigned char>(count);
        read_bytes(run, block + 1, count);
        write_bytes(run, block, 1 + count);
        count_bytes(run, count);
    }
    write_byte(run, 0);  // the loop stops before copying the zero count
}

void skip_image_sub_blocks(RunState& run) {
    unsigned char data[max_sub_block];
    for (int count = read_byte(run); count != 0; count = read_byte(run)) {
        if (count == EOF)
            report_and_exit(run, 26, msg_unexpected_end);
        read_bytes(run, data, count);
        count_bytes(run, count);
    }
}

void read_sub_blocks(RunState& run, std::vector<unsigned char>& data) {
    unsigned char block[1 + max_sub_block];
    data.clear();
    for (int count = read_byte(run); count != 0; count = read_byte(run)) {
        if (count == EOF)
            report_and_exit(run, 24, msg_unexpected_end);
        block[0] = static_cast<unsigned char>(count);
        read_bytes(run, block + 1, count);
        data.insert(data.end(), block, block + 1 + count);
        count_bytes(run, count);
    }
    data.push_back(0);
}

int looping_count(const std::vector<unsigned char>& data) {
    // The identifier block, then the data block: 11 bytes, then 3 or more.
    if (data.size() < 12 + 4 || data[0] != 11)
        return -1;
    if (std::memcmp(&data[1], "NETSCAPE2.0", 11) != 0 &&
        std::memcmp(&data[1], "ANIMEXTS1.0", 11) != 0)
        return -1;
    if (data[12] < 3 || data[13] != 1)
        return -1;
    return data[14] + data[15] * 256;
}

bool well_formed_sub_blocks(const unsigned char* data, std::size_t size) {
    std::size_t at = 0;
    while (at < size) {
        std::size_t count = data[at];
        if (count == 0)
            return at + 1 == size;
        at += 1 + count;
    }
    return false;
}
