// The splitting mode through the built binary: every file it writes, byte for byte.
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "support/test_run.h"

namespace {

// The column headings are written verbatim above the header line and above the frame lines. The
// tests compare whole control files, so every space matters.
const std::string header_heading = ";filename   sizex   sizey  background ratio loopcount\n";
const std::string frame_heading =
    ";filename    posx    posy localcolor disposal input   delay transpar\n";

// The control file the splitter writes: its header line and the frame lines
// given (each without its newline).
std::string control_file(const std::string& header, const std::vector<std::string>& frames) {
    // The order is header heading, header line, frame heading, then one line per frame.
    // SplitLimits counts frame lines by subtracting the first three newlines.
    std::string text = header_heading + header + "\n" + frame_heading;
    for (const std::string& frame : frames)
        text += frame + "\n";
    return text;
}

// The pixel indexes of one 3x2 image are encoded once and reused as the data of every input image,
// so each frame file must carry these same bytes.
const std::vector<int> pixels = {0, 1, 2, 3, 3, 2};
const Bytes data = image_data(pixels);

// A frame GIF as the splitter writes it.
Bytes frame_gif(int width, int height, int screen_packed, int background, int ratio,
                const Bytes& table, const Bytes& extension, int image_packed) {
    // Each frame file is a complete GIF: the input's screen descriptor, the table it ends up with,
    // and an extension only in the cases that set a transparent index. Then come the image moved
    // to 0,0, the shared data and a trailer. The image's position survives only in its control
    // line.
    return concat({screen(width, height, screen_packed, background, ratio),
                   table,
                   extension,
                   image_descriptor(0, 0, width, height, image_packed),
                   data,
                   {gif_trailer}});
}

// One end-to-end split: the input bytes, the exact control text, every GIF expected and the exact
// standard output. The exit status is derived from the report.
struct SplitCase {
    const char* name;
    Bytes input;
    std::string control;                               // the whole "_000_.ctr"
    std::vector<std::pair<std::string, Bytes>> files;  // every GIF written, "_000_.gif" first
    std::string report;
};

// Each failure case still expects _000_.gif and the control file, holding the records written
// before the input broke off. The code in each report shows where reading stopped: 22 at a block
// tag, 24 inside an extension, 26 inside an image, 28 for an unknown tag.
std::vector<SplitCase> split_cases() {
    // The four-entry table that each expected frame copies as its global table, unless its image
    // brings a local one.
    const Bytes table = color_table_of(4, 30);
    // The header control line "3 2 1 0 0" comes from this screen: width 3, height 2, background 1,
    // ratio 0. The loop count is 0 in every case, even the one that carries an application
    // extension.
    const Bytes screen_3x2 = screen(3, 2, 0x91, 1, 0);
    // _000_.gif is just this screen and table closed by a trailer, with no image.
    const Bytes header = concat({screen_3x2, table, {gif_trailer}});
    // In the pending-transparency case, disposal 2, input 1 and delay 30 go only into the control
    // lines, and the second image, having no extension, inherits them. The first frame's extension
    // keeps just the transparent flag and index 5, with the delay zeroed; the second gets none and
    // transpar -1. In the cut-descriptor case, bytes past the end read as -1, so a word is -1 +
    // 256 * -1 = -257. The packed byte 0xFF then asks for 256 colours, written as 768 bytes.
    return {
        {"single image without extensions",
         concat({screen_3x2, table, image_descriptor(0, 0, 3, 2, 0), data, {gif_trailer}}),
         control_file("_000_.gif       3       2       1       0       0",
                      {"_001_.gif       0       0       0       0       0       0      -1"}),
         {{"_000_.gif", header}, {"_001_.gif", frame_gif(3, 2, 0x91, 1, 0, table, {}, 0)}},
         no_errors_report},
        {"transparency pending, timing inherited",
         concat({screen_3x2,
                 table,
                 graphic_control(0x0B, 30, 5),
                 image_descriptor(1, 1, 3, 2, 0),
                 data,
                 image_descriptor(2, 0, 3, 2, 0),
                 data,
                 {gif_trailer}}),
         control_file("_000_.gif       3       2       1       0       0",
                      {"_001_.gif       1       1       0       2       1      30       5",
                       "_002_.gif       2       0       0       2       1      30      -1"}),
         {{"_000_.gif", header},
          {"_001_.gif",
           frame_gif(3, 2, 0x91, 1, 0, table, {0x21, 0xF9, 0x04, 0x01, 0, 0, 0x05, 0}, 0)},
          {"_002_.gif", frame_gif(3, 2, 0x91, 1, 0, table, {}, 0)}},
         no_errors_report},
        {"second graphic control wins, a pending transparency stays",
         concat({screen_3x2,
                 table,
                 graphic_control(0x01, 10, 5),
                 graphic_control(0x04, 20, 7),
                 image_descriptor(0, 0, 3, 2, 0),
                 data,
                 {gif_trailer}}),
         control_file("_000_.gif       3       2       1       0       0",
                      {"_001_.gif       0       0       0       1       0      20       7"}),
         {{"_000_.gif", header},
          {"_001_.gif",
           frame_gif(3, 2, 0x91, 1, 0, table, {0x21, 0xF9, 0x04, 0x00, 0, 0, 0x07, 0}, 0)}},
         no_errors_report},
        {"no colour tables at all, version kept",
         concat({screen(3, 2, 0x70, 0, 49, "87a"),
                 image_descriptor(0, 0, 3, 2, 0),
                 data,
                 {gif_trailer}}),
         control_file("_000_.gif       3       2       0      49       0",
                      {"_001_.gif       0       0       0       0       0       0      -1"}),
         {{"_000_.gif", concat({screen(3, 2, 0x70, 0, 49, "87a"), {gif_trailer}})},
          {"_001_.gif", frame_gif(3, 2, 0x70, 0, 49, {}, {}, 0)}},
         no_errors_report},
        // Local table of size code 3 with the sort flag: the frame's screen
        // packed byte is table | resolution 3 | sort | size 3.
        {"local table becomes the global one",
         concat({screen_3x2,
                 table,
                 image_descriptor(4, 5, 3, 2, 0xA3),
                 color_table_of(16, 60),
                 data,
                 {gif_trailer}}),
         control_file("_000_.gif       3       2       1       0       0",
                      {"_001_.gif       4       5       1       0       0       0      -1"}),
         {{"_000_.gif", header},
          {"_001_.gif", frame_gif(3, 2, 0xBB, 1, 0, color_table_of(16, 60), {}, 0)}},
         no_errors_report},
        {"interlace is the only image flag kept",
         concat({screen_3x2, table, image_descriptor(0, 0, 3, 2, 0x7B), data, {gif_trailer}}),
         control_file("_000_.gif       3       2       1       0       0",
                      {"_001_.gif       0       0       0       0       0       0      -1"}),
         {{"_000_.gif", header}, {"_001_.gif", frame_gif(3, 2, 0x91, 1, 0, table, {}, 0x40)}},
         no_errors_report},
        {"other extensions are dropped",
         concat({screen_3x2,
                 table,
                 Bytes{0x21, 0xFF, 0x0B},
                 text_bytes("NETSCAPE2.0"),
                 Bytes{0x03, 0x01, 0x05, 0x00, 0x00},
                 extension(0xFE, text_bytes("comment")),
                 extension(0x01, Bytes(13, 0)),
                 image_descriptor(0, 0, 3, 2, 0),
                 data,
                 {gif_trailer}}),
         control_file("_000_.gif       3       2       1       0       0",
                      {"_001_.gif       0       0       0       0       0       0      -1"}),
         {{"_000_.gif", header}, {"_001_.gif", frame_gif(3, 2, 0x91, 1, 0, table, {}, 0)}},
         no_errors_report},

        {"input ends after its colour table",
         concat({screen_3x2, table}),
         control_file("_000_.gif       3       2       1       0       0", {}),
         {{"_000_.gif", header}},
         failure_report(1, 22, "unexpected end of input file")},
        {"graphic control of size 3",
         concat({screen_3x2, table, {0x21, 0xF9, 0x03, 0, 0, 0, 0}}),
         control_file("_000_.gif       3       2       1       0       0", {}),
         {{"_000_.gif", header}},
         failure_report(1, 23, "file is not in gif format")},
        {"input ends inside an extension",
         concat({screen_3x2, table, {0x21, 0xFE, 0x09, 'a'}}),
         control_file("_000_.gif       3       2       1       0       0", {}),
         {{"_000_.gif", header}},
         failure_report(1, 24, "unexpected end of input file")},
        // The frame in progress stays, without its trailer, and so does its record.
        {"input ends inside image data",
         concat({screen_3x2, table, image_descriptor(0, 0, 3, 2, 0), {0x02, 0x01, 0x44}}),
         control_file("_000_.gif       3       2       1       0       0",
                      {"_001_.gif       0       0       0       0       0       0      -1"}),
         {{"_000_.gif", header},
          {"_001_.gif",
           concat({screen_3x2, table, image_descriptor(0, 0, 3, 2, 0), {0x02, 0x01, 0x44}})}},
         failure_report(1, 26, "unexpected end of input file")},
        // Values read past the end are listed as they are: -257 for a word, -1 for a byte.
        {"input ends inside an image descriptor",
         concat({screen_3x2, table, {0x2C, 0x07, 0x00}}),
         control_file("_000_.gif       3       2       1       0       0",
                      {"_001_.gif       7    -257      -1       0       0       0      -1"}),
         {{"_000_.gif", header},
          {"_001_.gif", concat({text_bytes("GIF89a"),
                                word(-257),
                                word(-257),
                                {0xFF, 1, 0},
                                Bytes(768, 0xFF),
                                {0x2C, 0, 0, 0, 0},
                                word(-257),
                                word(-257),
                                {0x40, 0xFF}})}},
         failure_report(1, 26, "unexpected end of input file")},
        {"unknown block",
         concat({screen_3x2, table, {0x99}}),
         control_file("_000_.gif       3       2       1       0       0", {}),
         {{"_000_.gif", header}},
         failure_report(1, 28, "unknown gif tag")},
    };
}

// gtest prints a parameter through this overload, so a failing case shows its name rather than a
// dump of its bytes.
void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << c.name;
}

class Split : public testing::TestWithParam<SplitCase> {};

TEST_P(Split, WritesEveryFileExactly) {
    const SplitCase& c = GetParam();
    TempDir dir;
    write_file("in.gif", c.input);
    RunResult result = run_flipset({"in.gif"});
    EXPECT_EQ(c.report, result.out);
    // Only the plain no-errors report counts as success; every other case in the table must exit
    // with 1.
    EXPECT_EQ(c.report == no_errors_report ? 0 : 1, result.status);
    EXPECT_EQ(c.control, read_text("_000_.ctr"));
    // The input stays beside the outputs, so it belongs in the exact listing checked at the end.
    std::vector<std::string> expected_names = {"_000_.ctr", "in.gif"};
    for (const auto& [name, bytes] : c.files) {
        EXPECT_EQ(bytes, read_file(name)) << name;
        expected_names.push_back(name);
    }
    std::sort(expected_names.begin(), expected_names.end());
    // The expected names are sorted to be compared as a list with folder_entries. Equality means
    // no stray output or temporary file remains.
    EXPECT_EQ(expected_names, folder_entries()) << "no other file, no temporary file";
}

// Each table entry becomes its own test, named from its name field.
INSTANTIATE_TEST_SUITE_P(Cases, Split, testing::ValuesIn(split_cases()),
                         [](const auto& param_info) { return test_name(param_info.param.name); });

// A mistyped name, a file that is no GIF or one cut short inside its header
// (version, screen descriptor, global colour table) leaves an earlier split,
// edited control file included, exactly as it was.
TEST(SplitFailures, NothingIsCreatedBeforeTheInputIsKnownGood) {
    const Bytes whole_header = concat({screen(3, 2, 0x91, 1, 0), color_table_of(4, 30)});
    // Dropping the last byte of a valid header gives an input that ends inside the global colour
    // table.
    const std::string cut_in_table(whole_header.begin(), whole_header.end() - 1);
    // Every cut inside the header reports code 35, whichever part it stops in. Each wrong
    // signature byte has its own code, 18 to 20.
    const std::string unexpected_end = failure_report(1, 35, "unexpected end of input file");
    const struct {
        const char* name;
        bool present;  // written as in.gif
        std::string input;
        std::string report;
    } cases[] = {
        {"missing", false, "", failure_report(1, 17, "can't open input file")},
        {"not a GIF", true, "PNG...", failure_report(1, 18, "file is not in gif format")},
        {"second byte", true, "GXF89a", failure_report(1, 19, "file is not in gif format")},
        {"third byte", true, "GIG89a", failure_report(1, 20, "file is not in gif format")},
        {"signature only", true, "GIF", unexpected_end},
        {"cut in the version", true, "GIF89", unexpected_end},
        {"cut in the screen descriptor", true, std::string("GIF89a\x03\x00\x02", 9),
         unexpected_end},
        {"cut in the colour table", true, cut_in_table, unexpected_end},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // These files stand for an earlier split. Both must be unchanged afterwards, so no output
        // may replace them before the whole header has been read.
        write_text("_000_.ctr", "edited by hand\n");
        write_text("_000_.gif", "old header");
        if (c.present)
            write_text("in.gif", c.input);
        RunResult result = run_flipset({"in.gif"});
        EXPECT_EQ(c.report, result.out);
        EXPECT_EQ(1, result.status);
        EXPECT_EQ("edited by hand\n", read_text("_000_.ctr"));
        EXPECT_EQ("old header", read_text("_000_.gif"));
        // There are two planted files, plus in.gif when it was written. Nothing new appears,
        // temporary files included.
        EXPECT_EQ(c.present ? 3u : 2u, folder_entries().size());
    }
}

// A failing frame file gives code 25 whichever frame it is. A failing control file gives 17, the
// code also used for an input that cannot be opened.
TEST(SplitFailures, OutputsThatCannotBeCreated) {
    const Bytes input = concat({screen(3, 2, 0x91),
                                color_table_of(4, 30),
                                image_descriptor(0, 0, 3, 2, 0),
                                data,
                                {gif_trailer}});
    const struct {
        const char* folder;  // a folder in the way of one of the fixed names
        std::string report;
    } cases[] = {
        {"_000_.gif", failure_report(1, 25, "can't open output file")},
        {"_000_.ctr", failure_report(1, 17, "can't open output file")},
        {"_001_.gif", failure_report(1, 25, "can't open output file")},
    };
    for (const auto& c : cases) {
        TempDir dir;
        write_file("in.gif", input);
        // A folder with the output's name makes creating that file fail while the input itself is
        // valid.
        ASSERT_EQ(0, mkdir(c.folder, 0755));
        RunResult result = run_flipset({"in.gif"});
        EXPECT_EQ(c.report, result.out) << c.folder;
        EXPECT_EQ(1, result.status);
        EXPECT_TRUE(temp_files_in().empty());
        // Only this case gets far enough for the control file to hold a frame line, and that line
        // survives the failure.
        if (std::string(c.folder) == "_001_.gif") {
            // The record goes out before the frame file is created.
            EXPECT_NE(std::string::npos, read_text("_000_.ctr").find("\n_001_.gif "));
        }
    }
}

TEST(SplitFailures, InputPathThatIsAFolder) {
    TempDir dir;
    ASSERT_EQ(0, mkdir("folder", 0755));
    RunResult result = run_flipset({"folder"});
    EXPECT_EQ(1, result.status);
    EXPECT_EQ(failure_report(1, 17, "can't open input file"), result.out);
    // A folder given as input counts as an input that cannot be opened, and nothing is written
    // beside it.
    EXPECT_EQ(std::vector<std::string>{"folder"}, folder_entries());
}

// Tiny one-colour images, `count` of them.
Bytes animation_of(int count) {
    // A 1x1 screen with a two-colour table. Each image is the same one-pixel frame, so all frame
    // files are identical.
    Bytes gif = concat({screen(1, 1, 0x80), color_table_of(2)});
    const Bytes image = concat({image_descriptor(0, 0, 1, 1, 0), image_data({1})});
    for (int i = 0; i < count; ++i)
        gif.insert(gif.end(), image.begin(), image.end());
    gif.push_back(gif_trailer);
    return gif;
}

// 998 images fill _001_ to _998_, one below the counter's stop, and the run ends without error.
TEST(SplitLimits, NineHundredNinetyEightImagesSplitWhole) {
    TempDir dir;
    write_file("in.gif", animation_of(998));
    RunResult result = run_flipset({"in.gif"});
    EXPECT_EQ(no_errors_report, result.out);
    EXPECT_TRUE(file_exists("_998_.gif"));
    EXPECT_FALSE(file_exists("_999_.gif"));
}

// The failure comes after _999_ is written, whether or not another image follows, so 999 and 1000
// images give the same outcome.
TEST(SplitLimits, TheCounterStopsAfterNineHundredNinetyNine) {
    for (int count : {999, 1000}) {
        TempDir dir;
        write_file("in.gif", animation_of(count));
        RunResult result = run_flipset({"in.gif"});
        EXPECT_EQ(failure_report(1, 27, "to much pictures"), result.out) << count;
        EXPECT_EQ(1, result.status);
        // All images are identical, so the last frame written must equal the first.
        EXPECT_EQ(read_file("_001_.gif"), read_file("_999_.gif"));
        std::string control = read_text("_000_.ctr");
        EXPECT_EQ(999, std::count(control.begin(), control.end(), '\n') - 3) << "999 frame lines";
        EXPECT_NE(std::string::npos, control.find("\n_999_.gif "));
        EXPECT_EQ(999u + 3u, folder_entries().size())
            << "_000_.gif, 999 frames, the control file, in.gif";
    }
}

// The input may itself carry one of the fixed names: it is read whole before
// its name is taken over.
TEST(SplitInPlace, AnInputNamedLikeAFrameIsReadWhole) {
    // Two images with different extensions and positions. Reading the input after _001_.gif or
    // _000_.gif had been rewritten would change the outputs.
    const Bytes input = concat({screen(3, 2, 0x91),
                                color_table_of(4, 30),
                                graphic_control(0x04, 10, 0),
                                image_descriptor(0, 0, 3, 2, 0),
                                data,
                                graphic_control(0x08, 20, 0),
                                image_descriptor(1, 0, 3, 2, 0),
                                data,
                                {gif_trailer}});
    // Reference outputs, split from the same bytes under a name that clashes with none of the
    // fixed names.
    std::vector<Bytes> elsewhere;
    {
        TempDir dir;
        write_file("in.gif", input);
        ASSERT_EQ(no_errors_report, run_flipset({"in.gif"}).out);
        for (const char* name : {"_000_.gif", "_001_.gif", "_002_.gif", "_000_.ctr"})
            elsewhere.push_back(read_file(name));
    }
    // Under either fixed name the input must give byte-identical outputs and leave no temporary
    // file.
    for (const char* name : {"_001_.gif", "_000_.gif"}) {
        TempDir dir;
        write_file(name, input);
        ASSERT_EQ(no_errors_report, run_flipset({name}).out) << name;
        std::vector<Bytes> here;
        for (const char* written : {"_000_.gif", "_001_.gif", "_002_.gif", "_000_.ctr"})
            here.push_back(read_file(written));
        EXPECT_EQ(elsewhere, here) << name;
        EXPECT_TRUE(temp_files_in().empty());
    }
}

TEST(SplitWriteErrors, AFrameThatCannotBeWrittenWholeIsNotMovedIntoPlace) {
    TempDir dir;
    // 2048 pixels, index 3 with index 1 at every third, make the second image's data the one that
    // runs past the size limit.
    std::vector<int> many_pixels(64 * 32, 3);
    for (std::size_t i = 0; i < many_pixels.size(); i += 3)
        many_pixels[i] = 1;
    write_file("in.gif", concat({screen(64, 32, 0x81),
                                 color_table_of(4),
                                 image_descriptor(0, 0, 2, 1, 0),
                                 image_data({1, 2}),
                                 image_descriptor(0, 0, 64, 32, 0),
                                 image_data(many_pixels),
                                 {gif_trailer}}));
    // A stale _002_.gif shows whether the failed frame replaces it.
    write_text("_002_.gif", "old frame");
    RunOptions small;
    small.file_size_limit = 400;  // the control file and the first frame fit, the second does not
    RunResult result = run_flipset({"in.gif"}, small);
    EXPECT_EQ(failure_report(1, 32, "can't write output file"), result.out);
    EXPECT_EQ(1, result.status);
    // The cut-short second frame is not moved over the old file, while the complete first frame
    // stays in place and decodes.
    EXPECT_EQ("old frame", read_text("_002_.gif"));
    EXPECT_TRUE(decode_gif("_001_.gif").ok);
    std::string control = read_text("_000_.ctr");
    EXPECT_NE(std::string::npos, control.find("\n_002_.gif ")) << "its record was written before";
    EXPECT_TRUE(temp_files_in().empty());
}

// The control output is completed only at the end of the run. When that fails, the hand-edited
// file stays, though all twelve frames are already in place.
TEST(SplitWriteErrors, AControlFileThatCannotBeWrittenWholeIsReported) {
    TempDir dir;
    write_file("in.gif", animation_of(12));
    write_text("_000_.ctr", "edited by hand\n");
    RunOptions small;
    small.file_size_limit = 300;  // every frame fits, the list of twelve does not
    RunResult result = run_flipset({"in.gif"}, small);
    EXPECT_EQ(failure_report(1, 33, "can't write output file"), result.out);
    EXPECT_EQ(1, result.status);
    EXPECT_EQ("edited by hand\n", read_text("_000_.ctr"));
    EXPECT_TRUE(file_exists("_012_.gif"));
    EXPECT_TRUE(temp_files_in().empty());
}

// Splitting, then assembling the control file again, rebuilds what a decoder
// shows of the animation: every image has a colour table and its own graphic
// control extension in these, made by real encoders.
class RoundTrip : public testing::TestWithParam<const char*> {};

// The fixtures are read from the source tree; an empty read means a missing fixture and stops the
// test.
TEST_P(RoundTrip, SplitThenAssembleKeepsEveryFrame) {
    const Bytes original = read_file(std::string(FLIPSET_SOURCE_DIR) + "/" + GetParam());
    ASSERT_FALSE(original.empty());
    TempDir dir;
    write_file("original.gif", original);
    ASSERT_EQ(no_errors_report, run_flipset({"original.gif"}).out);
    // Two arguments select assembly: the control file from the split is read back into
    // rebuilt.gif.
    ASSERT_EQ(no_errors_report, run_flipset({"_000_.ctr", "rebuilt.gif"}).out);
    EXPECT_TRUE(temp_files_in().empty());

    DecodedGif before = decode_gif("original.gif");
    DecodedGif after = decode_gif("rebuilt.gif");
    ASSERT_TRUE(before.ok) << before.error;
    ASSERT_TRUE(after.ok) << after.error;
    EXPECT_EQ(before.width, after.width);
    EXPECT_EQ(before.height, after.height);
    EXPECT_EQ(before.background, after.background);
    EXPECT_EQ(before.aspect, after.aspect);
    EXPECT_EQ(before.global_colors, after.global_colors);
    // The split writes 0 as the loop count, so the rebuilt file has 0 whatever the original held.
    EXPECT_EQ(0, after.loop_count) << "a split does not keep the loop count";
    ASSERT_EQ(before.frames.size(), after.frames.size());
    for (std::size_t i = 0; i < before.frames.size(); ++i) {
        const DecodedFrame& a = before.frames[i];
        const DecodedFrame& b = after.frames[i];
        SCOPED_TRACE("frame " + std::to_string(i));
        // An image without its own extension inherits the earlier timing but loses its
        // transparency in a split. Only fixtures with one extension per image can be compared
        // field by field.
        ASSERT_TRUE(a.has_gce) << "the fixture must give every image its own extension";
        EXPECT_EQ(a.left, b.left);
        EXPECT_EQ(a.top, b.top);
        EXPECT_EQ(a.width, b.width);
        EXPECT_EQ(a.height, b.height);
        EXPECT_EQ(a.interlace, b.interlace);
        EXPECT_EQ(a.local_colors, b.local_colors);
        EXPECT_EQ(a.disposal, b.disposal);
        EXPECT_EQ(a.user_input, b.user_input);
        EXPECT_EQ(a.delay, b.delay);
        EXPECT_EQ(a.transparent, b.transparent);
        EXPECT_EQ(a.pixels, b.pixels);
    }

    // Splitting the rebuilt animation lists exactly what the first split did.
    std::vector<std::string> names = folder_entries();
    // The names are taken before the second split. The '_' filter keeps only split outputs, not
    // original.gif or rebuilt.gif.
    std::vector<Bytes> first;
    for (const std::string& name : names)
        if (name[0] == '_')
            first.push_back(read_file(name));
    // Splitting rebuilt.gif overwrites the same fixed names in place.
    ASSERT_EQ(no_errors_report, run_flipset({"rebuilt.gif"}).out);
    std::vector<Bytes> second;
    for (const std::string& name : names)
        if (name[0] == '_')
            second.push_back(read_file(name));
    // Equality means a split of the assembled file reproduces the first split byte for byte,
    // control file included.
    EXPECT_EQ(first, second);
}

INSTANTIATE_TEST_SUITE_P(RealEncoders, RoundTrip,
                         testing::Values("examples/bounce.gif", "tests/data/pillow.gif",
                                         "tests/data/gifsicle.gif"),
                         [](const auto& param_info) { return test_name(param_info.param); });

}  // namespace
