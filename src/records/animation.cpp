// The animation as records.
#include "records/animation.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "control/control_reader.h"
#include "control/control_writer.h"
#include "run/report.h"

namespace {

// Each frame record carries seven numbers, always in the order posx, posy, localcolor, disposal,
// input, delay, transpar; reading, writing and take_notes all list the fields in this order, so
// the order must stay the same in all three places for a record to keep its values when it is
// written and read back.
constexpr int frame_fields = 7;

// The 16 bits the assembler writes of a number.
long low_word(std::int32_t value) {
    // Only the low 16 bits are kept, taken from the unsigned form of the value: 70000 gives 4464,
    // and -1 gives 65535.
    return static_cast<long>(static_cast<std::uint32_t>(value) & 0xFFFFu);
}

}  // namespace

// Reads the header's name token and five numbers, then one frame record per remaining name. Frames
// are appended to any already present in the vector.
void read_records(RunState& run, flipset_animation& animation) {
    char name[max_token_length + 1];
    read_token(run, name);
    animation.filename = name;
    animation.line = run.token_line;
    animation.sizex = read_number(run);
    animation.sizey = read_number(run);
    animation.background = read_number(run);
    animation.ratio = read_number(run);
    animation.loopcount = low_word(read_number(run));

    // The loop has no count of its own and stops only when reading a name reaches the end of the
    // control text.
    for (;;) {
        read_token(run, name);
        // As in the assembler: a name with nothing behind it up to the end
        // of the file is no record.
        if (run.control_ended)
            return;
        FrameRecord frame;
        frame.filename = name;
        frame.line = run.token_line;
        // Pointers to the fields, in frame_fields order, so that one loop can fill all seven from
        // the numbers that follow the name.
        std::int32_t* fields[frame_fields] = {&frame.posx,  &frame.posy,  &frame.localcolor,
                                              &frame.disposal, &frame.input, &frame.delay,
                                              &frame.transpar};
        for (std::int32_t* field : fields)
            *field = read_number(run);
        animation.frames.push_back(std::move(frame));
    }
}

// A name fits as one token when it is 1 to max_token_length bytes long and holds no blank, no
// control byte and no ';'. The cast to unsigned char keeps bytes of 0x80 and above from turning
// negative, so they are allowed and not taken for control bytes.
bool is_control_name(const std::string& name) {
    if (name.empty() || name.size() > static_cast<std::size_t>(max_token_length))
        return false;
    for (char ch : name)
        if (static_cast<unsigned char>(ch) <= ' ' || ch == ';')
            return false;
    return true;
}

// Writes the header heading, the header record with its five values and a line end, then the frame
// heading and one line per frame.
void write_records(RunState& run, const flipset_animation& animation) {
    write_control_text(run, header_heading);
    write_control_text(run, "\n");
    const int header_values[] = {animation.sizex, animation.sizey, animation.background,
                                 animation.ratio,
                                 animation.loopcount == FLIPSET_PLAY_ONCE ? 0 : static_cast<int>(animation.loopcount)};
    write_record(run, animation.filename.c_str(), header_values, 5);
    write_control_text(run, "\n");
    write_control_text(run, frame_heading);
    write_control_text(run, "\n");
    for (const FrameRecord& frame : animation.frames) {
        const int values[frame_fields] = {frame.posx,     frame.posy,  frame.localcolor,
                                          frame.disposal, frame.input, frame.delay,
                                          frame.transpar};
        write_record(run, frame.filename.c_str(), values, frame_fields);
        write_control_text(run, "\n");
    }
}

void take_notes(flipset_animation& animation, int loop_count, SplitNotes& notes) {
    // The lines the records stand on in the control text: the header's after
    // its heading, the frames' after theirs.
    animation.filename = std::move(notes.header_name);
    animation.line = 2;
    animation.sizex = notes.header[0];
    animation.sizey = notes.header[1];
    animation.background = notes.header[2];
    animation.ratio = notes.header[3];
    // Any negative count from the split means no looping extension was seen.
    animation.loopcount = loop_count < 0 ? FLIPSET_PLAY_ONCE : loop_count;
    animation.screen_width = notes.screen_width;
    animation.screen_height = notes.screen_height;
    // resize makes the frame count match the notes; every frame is then filled in whole, so stale
    // values from earlier frames cannot remain.
    animation.frames.resize(notes.frames.size());
    for (std::size_t i = 0; i < notes.frames.size(); ++i) {
        FrameNote& note = notes.frames[i];
        FrameRecord& frame = animation.frames[i];
        frame.filename = std::move(note.name);
        frame.line = static_cast<int>(4 + i);
        std::int32_t* fields[frame_fields] = {&frame.posx,     &frame.posy,  &frame.localcolor,
                                              &frame.disposal, &frame.input, &frame.delay,
                                              &frame.transpar};
        for (int field = 0; field < frame_fields; ++field)
            *fields[field] = note.values[field];
        frame.width = note.width;
        frame.height = note.height;
        frame.own_colors = note.own_colors;
        // A split's frame GIF marks a transparent colour exactly when its
        // record names one.
        frame.gif_transparent = frame.transpar >= 0 ? 1 : 0;
    }
    animation.extensions = std::move(notes.extensions);
}

int screen_width(const flipset_animation& animation) {
    // A positive header size wins, cut to 16 bits (70000 gives 4464); 0 or a negative size falls
    // back to the header GIF's own screen, which is -1 while unknown.
    return animation.sizex > 0 ? static_cast<int>(animation.sizex & 0xFFFF) : animation.screen_width;
}

int screen_height(const flipset_animation& animation) {
    return animation.sizey > 0 ? static_cast<int>(animation.sizey & 0xFFFF)
                               : animation.screen_height;
}

// A frame is partial when it shows through or does not cover the screen. Example: a 100x100 frame
// at 0,0 on a 100x100 screen with transpar -2 is not partial; the same frame with unknown width
// (-1) is.
bool frame_is_partial(const flipset_animation& animation, const FrameRecord& frame) {
    bool transparent = frame.transpar >= 0 || (frame.transpar == -1 && frame.gif_transparent == 1);
    bool covers = frame.width >= 0 && frame.posx == 0 && frame.posy == 0 &&
                  frame.width >= screen_width(animation) &&
                  frame.height >= screen_height(animation);
    return transparent || !covers;
}

// Walks the frames in order and tracks whether the screen is blank. Once one frame's width or the
// screen's size is unknown, that frame and every later one stay -1. Frame 0 always gets 0 when it
// is known, since the screen starts blank.
std::vector<int> dependencies(const flipset_animation& animation) {
    std::vector<int> depends(animation.frames.size(), -1);
    bool known = screen_width(animation) >= 0 && screen_height(animation) >= 0;
    bool blank = true;  // nothing drawn on the screen, or all of it cleared again
    for (std::size_t i = 0; i < animation.frames.size(); ++i) {
        const FrameRecord& frame = animation.frames[i];
        bool partial = frame_is_partial(animation, frame);
        bool covers = frame.width >= 0 && frame.posx == 0 && frame.posy == 0 &&
                      frame.width >= screen_width(animation) &&
                      frame.height >= screen_height(animation);
        if (known && frame.width >= 0)
            depends[i] = !blank && partial ? 1 : 0;
        else
            known = false;
        // After its time: cleared (2) leaves the screen blank when it was, or
        // when the frame covered it; restored (3) leaves it as it was before.
        int disposal = frame.disposal & 7;
        if (disposal == 2)
            blank = blank || covers;
        else if (disposal != 3)
            blank = false;
    }
    return depends;
}

// Resets the whole report before filling it. Record 0 is the header and n is the n-th frame.
// Example: code 38, record 2, field posx and why "70000 is not 0 to 65535" give the text "error in
// frame 2 (38)  posx 70000 is not 0 to 65535" between line ends.
void refuse_record(flipset_report& report, int code, std::size_t record, const char* field,
                   const char* why) {
    report = flipset_report{};
    report.status = FLIPSET_FAILED;
    report.code = code;
    report.line = 0;
    report.record = static_cast<long>(record);
    std::snprintf(report.field, sizeof report.field, "%s", field);
    if (record == 0)
        std::snprintf(report.text, sizeof report.text, "\nerror in the header (%d)  %s %s\n", code,
                      field, why);
    else
        std::snprintf(report.text, sizeof report.text, "\nerror in frame %zu (%d)  %s %s\n",
                      record, code, field, why);
}

void refuse_edit(flipset_report& report, const char* why) {
    report = flipset_report{};
    report.status = FLIPSET_FAILED;
    report.code = FLIPSET_E_EDIT;
    report.line = 0;
    // A record of -1 names no record, since the fault lies in the call and not in one record.
    report.record = -1;
    std::snprintf(report.text, sizeof report.text, "\nerror in the edit (%d)  %s\n",
                  FLIPSET_E_EDIT, why);
}

void report_done(flipset_report& report) {
    report = flipset_report{};
    report.status = FLIPSET_OK;
    report.line = 0;
    report.record = -1;
    std::snprintf(report.text, sizeof report.text, "\nno errors\n");
}

namespace {

// One value with inclusive bounds and the words put after the value when it falls outside them.
struct Range {
    const char* field;
    long value;
    long low;
    long high;
    const char* why;
};

bool check_range(const Range& range, std::size_t record, flipset_report& report) {
    if (range.value >= range.low && range.value <= range.high)
        return true;
    char why[96];
    // The refused value leads the message, and snprintf cuts the text to the 96-byte buffer.
    std::snprintf(why, sizeof why, "%ld %s", range.value, range.why);
    refuse_record(report, FLIPSET_E_RANGE, record, range.field, why);
    return false;
}

bool check_name(const std::string& name, std::size_t record, flipset_report& report) {
    if (is_control_name(name))
        return true;
    // The reason is picked in the same order as the tests in is_control_name, so the first test
    // that fails is the one named.
    refuse_record(report, FLIPSET_E_NAME, record, "filename",
                  name.empty() ? "is empty"
                  : name.size() > static_cast<std::size_t>(max_token_length)
                      ? "is longer than 256 bytes"
                      : "holds a blank, a control character or ';'");
    return false;
}

}  // namespace

// Checks the header name, then the header values, then each frame's name and values, and stops at
// the first failure. The report therefore names only the first bad field; report_done runs only
// when all of them pass.
bool check_records(const flipset_animation& a, flipset_report& report) {
    // A lower bound of -big - 1 is the least 32-bit value, so the fields using it are checked only
    // against their upper limit.
    constexpr long big = 2147483647L;
    const char* word = "is not 0 to 65535";
    const Range header[] = {
        {"sizex", a.sizex, -big - 1, 65535, "is above 65535"},
        {"sizey", a.sizey, -big - 1, 65535, "is above 65535"},
        {"background", a.background, -big - 1, 255, "is above 255"},
        {"ratio", a.ratio, -big - 1, 255, "is above 255"},
        {"loopcount", a.loopcount, FLIPSET_PLAY_ONCE, 65535, "is not 0 to 65535 (or play once)"},
    };
    if (!check_name(a.filename, 0, report))
        return false;
    for (const Range& range : header)
        if (!check_range(range, 0, report))
            return false;
    for (std::size_t i = 0; i < a.frames.size(); ++i) {
        const FrameRecord& f = a.frames[i];
        const Range fields[] = {
            {"posx", f.posx, 0, 65535, word},
            {"posy", f.posy, 0, 65535, word},
            {"disposal", f.disposal, 0, 7, "is not 0 to 7"},
            {"input", f.input, 0, 1, "is not 0 or 1"},
            {"delay", f.delay, 0, 65535, word},
            {"transpar", f.transpar, -big - 1, 255, "is above 255"},
        };
        // Frames are numbered from 1 in the report, because 0 stands for the header.
        if (!check_name(f.filename, i + 1, report))
            return false;
        for (const Range& range : fields)
            if (!check_range(range, i + 1, report))
                return false;
    }
    report_done(report);
    return true;
}
