// Facts of a frame GIF.
#include "gif/facts.h"

#include "gif/blocks.h"
#include "run/report.h"

namespace {

// A size from the block headers, or -1 (unknown) when the file ends within
// it: read_word would make a negative size of the missing bytes.
int size_or_unknown(RunState& run) {
    int low = read_byte(run);
    int high = read_byte(run);
    return low < 0 || high < 0 ? -1 : low + high * 256;
}

}  // namespace

void read_gif_facts(RunState& run, const char* path, GifFacts& facts) {
    if (!open_input(run, path))
        report_and_exit(run, 10, msg_cannot_open_input);
    check_signature(run, 11, 12, 13);
    for (int i = 0; i < 3; ++i)
        read_byte(run);  // the version
    int width = size_or_unknown(run);
    int height = size_or_unknown(run);
    int screen_packed = read_byte(run);
    if (screen_packed < 0)
        report_and_exit(run, 16, msg_unknown_tag);
    facts.screen_width = width;
    facts.screen_height = height;
    read_byte(run);  // background
    read_byte(run);  // aspect ratio
    unsigned char table[max_color_table_bytes];
    if (screen_packed & table_present)
        read_bytes(run, table, color_table_bytes(screen_packed));
    facts.transparent = 0;
    int tag = read_byte(run);
    while (tag == extension_introducer) {
        if (read_byte(run) == graphic_control_label)
            facts.transparent |= read_graphic_control(run, 15).packed & 1;
        else
            skip_sub_blocks(run);
        tag = read_byte(run);
    }
    // A screen alone, as a split's header is, has no image to tell of: its
    // image's facts stay unknown, with no failure to end the run (a throw
    // for every header read was much of the time of reading facts).
    if (tag == trailer) {
        close_input(run);
        return;
    }
    if (tag != image_separator)
        report_and_exit(run, 16, msg_unknown_tag);
    read_word(run);  // left
    read_word(run);  // top
    facts.width = size_or_unknown(run);
    facts.height = size_or_unknown(run);
    int image_packed = read_byte(run);
    facts.local_table = image_packed >= 0 && (image_packed & table_present) ? 1 : 0;
    close_input(run);
}
