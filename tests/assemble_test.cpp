// The assembling mode through the built binary: exact bytes, reports, and giflib's view.
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "support/test_run.h"

namespace {

// The header GIF: a 6x4 screen with four colours, background 2, ratio 49, and
// an image behind the table that the assembler never reads.
Bytes header_gif() {
    // The packed byte 0x91 sets the global-table flag and size code 1, so the table holds 2^(1+1)
    // = 4 colours, which is what color_table_of(4, 100) supplies; the one-pixel image after it
    // completes the file, but none of its bytes appear in header_part.
    return concat({screen(6, 4, 0x91, 2, 49),
                   color_table_of(4, 100),
                   image_descriptor(0, 0, 1, 1, 0),
                   image_data({0}),
                   {gif_trailer}});
}
// What the animation starts with when the header record changes nothing.
Bytes header_part(int width = 6, int height = 4, int background = 2, int ratio = 49) {
    // The signature is always GIF89a, and the packed byte 0x91 and the four-colour table come from
    // the header GIF unchanged; only width, height, background and ratio follow the header record,
    // so each case passes the values its record should produce.
    return concat(
        {text_bytes("GIF89a"),
         word(width),
         word(height),
         {0x91, static_cast<unsigned char>(background), static_cast<unsigned char>(ratio)},
         color_table_of(4, 100)});
}

// The loop extension that every successful run writes right after the screen, even when loopcount
// is 0: introducer 0x21, application label 0xFF, block size 11 for the eleven characters of
// NETSCAPE2.0, then a three-byte sub-block of 0x01 and the count, and the 0x00 terminator.
Bytes looping(int count) {
    return concat(
        {{0x21, 0xFF, 0x0B}, text_bytes("NETSCAPE2.0"), {0x03, 0x01}, word(count), {0x00}});
}

// The comment that every successful animation ends with, whatever frames it holds.
const std::string comment_text = "\nmade by flipset (https://flipset.example/)\n";
// One comment extension with a single sub-block whose length byte is the text's size, which is
// short enough to fit, then the block terminator and the GIF trailer.
Bytes comment_and_trailer() {
    return concat({{0x21, 0xFE, static_cast<unsigned char>(comment_text.size())},
                   text_bytes(comment_text),
                   {0x00, gif_trailer}});
}

// Six palette indices for a 3x2 image, row by row; each is below four, so all of them are valid in
// the four-colour tables used here, and every assembled frame's pixels must come back as this
// list.
const std::vector<int> frame_pixels = {0, 1, 2, 3, 3, 2};

// A 3x2 frame with a global table of four colours.
Bytes plain_frame(int seed = 40) {
    // Its colour table reaches the animation only when a record's localcolor is non-zero; the
    // records that use this frame give 0, so the seed never shows in their expected bytes.
    return single_image_gif(3, 2, 4, frame_pixels, seed);
}
// The image part of plain_frame as written into the animation.
Bytes plain_image(int left, int top, int packed = 0, const Bytes& table = {}) {
    // Packed 0 means no local table and no interlace; a caller that passes a table must also set
    // the matching flag and size code in packed.
    return concat({image_descriptor(left, top, 3, 2, packed), table, image_data(frame_pixels)});
}

// A frame GIF with a transparent graphic control extension (index 7), a
// comment and an application extension before its image, and a second
// image behind the first.
Bytes frame_with_extensions() {
    // Graphic control packed 0x0D holds disposal 3 and the transparent flag, with index 7 and
    // delay 500; the assembled frame takes disposal and delay from the record instead, and only
    // the index can carry over. Position 9,9 is also replaced by the record's, and the second
    // image is not copied.
    return concat({screen(3, 2, 0xFF),
                   color_table_of(256, 9),
                   extension(0xFE, text_bytes("a comment")),
                   graphic_control(0x0D, 500, 7),
                   extension(0xFF, text_bytes("APPLICATION")),
                   image_descriptor(9, 9, 3, 2, 0),
                   image_data(frame_pixels),
                   image_descriptor(0, 0, 1, 1, 0),
                   image_data({1}),
                   {gif_trailer}});
}

// A frame GIF whose image has its own interlaced, sorted table of four colours
// (packed 0xF9: table, interlace, sort, both reserved bits, size code 1) beside
// a global table of two.
Bytes frame_with_local_table() {
    // Screen packed 0x80 gives a global table with size code 0, that is two colours; with a
    // non-zero localcolor, the image's own four-colour table is kept in its place.
    return concat({screen(3, 2, 0x80),
                   color_table_of(2, 1),
                   image_descriptor(0, 0, 3, 2, 0xF9),
                   color_table_of(4, 77),
                   image_data(frame_pixels),
                   {gif_trailer}});
}

using Files = std::vector<std::pair<std::string, Bytes>>;

// One run of the binary: the control file text, the files written beside it, and either the exact
// animation or, when the run fails, an empty expected value next to the failure report.
struct AssembleCase {
    const char* name;
    std::string control;
    Files files;
    Bytes expected;      // the animation, when the run succeeds
    std::string report;  // what the run prints
};

// The no-errors report doubles as the marker for success: a case expects status 0 and an animation
// exactly when its report equals this.
const std::string ok = no_errors_report;

std::vector<AssembleCase> assemble_cases() {
    const Files header = {{"header.gif", header_gif()}};
    const Files with_frame = {{"header.gif", header_gif()}, {"frame.gif", plain_frame()}};
    const Files with_extensions = {{"header.gif", header_gif()},
                                   {"ext.gif", frame_with_extensions()}};
    // With localcolor 0, the packed 0xF9 becomes 0x58: the table flag, sort flag and size code are
    // cleared, while interlace and both reserved bits stay.
    const Files with_local = {{"header.gif", header_gif()},
                              {"local.gif", frame_with_local_table()}};
    // A control file that names no frames still gives a screen, a loop extension, the comment and
    // the trailer.
    const Bytes empty_animation = concat({header_part(), looping(0), comment_and_trailer()});
    // Wraps one frame's graphic control and image in the fixed start and end that a header record
    // with loopcount 0 produces.
    auto one_frame = [&](const Bytes& frame) {
        return concat({header_part(), looping(0), frame, comment_and_trailer()});
    };
    // Fields narrower than an int keep their low bits: sizex 70000 becomes 70000 - 65536 = 4464,
    // sizey 65536 becomes 0, background 258 becomes 2, ratio 511 becomes 255, loopcount 65537
    // becomes 1, posx -1 becomes 0xFFFF and delay -2 becomes 0xFFFE. In the graphic control packed
    // byte, disposal sits in bits 4-2 and input in bit 1, so disposal 10 with input 3 gives (2 <<
    // 2) | 2 = 0x0A; transparency adds bit 0, as in 0x05 for disposal 1 with index 3.
    return {
        {"header only", "header.gif 0 0 -1 -1 0\n", header, empty_animation, ok},
        {"new size background ratio and loop", "header.gif 320 200 0 7 65535\n", header,
         concat({header_part(320, 200, 0, 7), looping(65535), comment_and_trailer()}), ok},
        {"size zero or negative keeps the header gif", "header.gif 0 -5 -1 -2 3", header,
         concat({header_part(), looping(3), comment_and_trailer()}), ok},
        {"values above 16 and 8 bits keep their low bits", "header.gif 70000 65536 258 511 65537",
         header, concat({header_part(70000 - 65536, 0, 2, 255), looping(1), comment_and_trailer()}),
         ok},
        {"last name with nothing behind it is not used", "header.gif 0 0 -1 -1 0\nframe.gif",
         with_frame, empty_animation, ok},
        {"one frame, no transparency", "header.gif 0 0 -1 -1 0\nframe.gif 1 2 0 0 0 10 -1\n",
         with_frame, one_frame(concat({graphic_control(0x00, 10, 0), plain_image(1, 2)})), ok},
        {"disposal and input use their low bits",
         "header.gif 0 0 -1 -1 0\nframe.gif 0 0 0 10 3 0 -2\n", with_frame,
         one_frame(concat({graphic_control(0x0A, 0, 0), plain_image(0, 0)})), ok},
        {"transparent index from the record", "header.gif 0 0 -1 -1 0\nframe.gif 0 0 0 1 0 300 3\n",
         with_frame, one_frame(concat({graphic_control(0x05, 300, 3), plain_image(0, 0)})), ok},
        {"transparent index keeps its low byte",
         "header.gif 0 0 -1 -1 0\nframe.gif 0 0 0 0 0 0 258\n", with_frame,
         one_frame(concat({graphic_control(0x01, 0, 2), plain_image(0, 0)})), ok},
        {"negative positions and delay keep their low bits",
         "header.gif 0 0 -1 -1 0\nframe.gif -1 65537 0 0 0 -2 -1\n", with_frame,
         one_frame(concat({graphic_control(0x00, 0xFFFE, 0), plain_image(0xFFFF, 1)})), ok},
        // The frame's own extensions are skipped; its transparency is taken for -1 only.
        {"transpar -1 takes the frame gif's index",
         "header.gif 0 0 -1 -1 0\next.gif 4 5 0 0 0 20 -1\n", with_extensions,
         one_frame(concat({graphic_control(0x01, 20, 7), plain_image(4, 5)})), ok},
        {"transpar -2 means none", "header.gif 0 0 -1 -1 0\next.gif 0 0 0 0 0 20 -2\n",
         with_extensions, one_frame(concat({graphic_control(0x00, 20, 0), plain_image(0, 0)})), ok},
        {"transpar 3 overrides the frame gif", "header.gif 0 0 -1 -1 0\next.gif 0 0 0 0 0 20 3\n",
         with_extensions, one_frame(concat({graphic_control(0x01, 20, 3), plain_image(0, 0)})), ok},
        // A global table of 256 with the sort flag (screen packed 0xFF): as a local
        // table the sort flag moves to bit 5 and the colour resolution goes.
        {"global table becomes the local one", "header.gif 0 0 -1 -1 0\next.gif 0 0 1 0 0 0 -2\n",
         with_extensions,
         one_frame(concat(
             {graphic_control(0x00, 0, 0), plain_image(0, 0, 0xA7, color_table_of(256, 9))})),
         ok},
        {"local table replaces the global one",
         "header.gif 0 0 -1 -1 0\nlocal.gif 0 0 1 0 0 0 -2\n", with_local,
         one_frame(
             concat({graphic_control(0x00, 0, 0), plain_image(0, 0, 0xF9, color_table_of(4, 77))})),
         ok},
        {"negative localcolor counts as non-zero",
         "header.gif 0 0 -1 -1 0\nlocal.gif 0 0 -3 0 0 0 -2\n", with_local,
         one_frame(
             concat({graphic_control(0x00, 0, 0), plain_image(0, 0, 0xF9, color_table_of(4, 77))})),
         ok},
        {"localcolor 0 drops the local table", "header.gif 0 0 -1 -1 0\nlocal.gif 0 0 0 0 0 0 -2\n",
         with_local, one_frame(concat({graphic_control(0x00, 0, 0), plain_image(0, 0, 0x58)})), ok},
        {"comments, blanks and crlf anywhere",
         ";animation\r\nheader.gif;the screen\r\n0 0\t-1 -1 0\r\n\r\nframe.gif 1 2 ; position\r\n"
         "0 0 0 10 -1 ; rest\r\n;end",
         with_frame, one_frame(concat({graphic_control(0x00, 10, 0), plain_image(1, 2)})), ok},
        {"0x1a ends the control file",
         "header.gif 0 0 -1 -1 0\n\x1a"
         "frame.gif 0 0 0 0 0 0 0\n",
         with_frame, empty_animation, ok},

        {"empty control file", "", {}, {}, failure_report(1, 5, "can't open input file")},
        {"comment-only control file",
         ";nothing\n;here\n",
         {},
         {},
         failure_report(3, 5, "can't open input file")},
        {"header gif missing",
         "missing.gif 0 0 0 0 0\n",
         {},
         {},
         failure_report(1, 5, "can't open input file")},
        {"header gif not a gif",
         "header.gif 0 0 0 0 0\n",
         {{"header.gif", text_bytes("PNG.....")}},
         {},
         failure_report(1, 6, "file is not in gif format")},
        {"header gif second byte",
         "header.gif 0 0 0 0 0\n",
         {{"header.gif", text_bytes("GXF89a")}},
         {},
         failure_report(1, 7, "file is not in gif format")},
        {"header gif third byte",
         "header.gif 0 0 0 0 0\n",
         {{"header.gif", text_bytes("GIG89a")}},
         {},
         failure_report(1, 8, "file is not in gif format")},
        {"frame gif missing on its line, lf",
         "header.gif 0 0 -1 -1 0\n\nmissing.gif 0 0 0 0 0 0 0\n",
         header,
         {},
         failure_report(4, 10, "can't open input file")},
        {"frame gif missing on its line, crlf",
         "header.gif 0 0 -1 -1 0\r\n\r\nmissing.gif 0 0 0 0 0 0 0\r\n",
         header,
         {},
         failure_report(4, 10, "can't open input file")},
        {"frame gif first byte",
         "header.gif 0 0 -1 -1 0\nbad.gif 0 0 0 0 0 0 0\n",
         {{"header.gif", header_gif()}, {"bad.gif", text_bytes("gif89a")}},
         {},
         failure_report(3, 11, "file is not in gif format")},
        {"frame gif second byte",
         "header.gif 0 0 -1 -1 0\nbad.gif 0 0 0 0 0 0 0\n",
         {{"header.gif", header_gif()}, {"bad.gif", text_bytes("Gif89a")}},
         {},
         failure_report(3, 12, "file is not in gif format")},
        {"frame gif third byte",
         "header.gif 0 0 -1 -1 0\nbad.gif 0 0 0 0 0 0 0\n",
         {{"header.gif", header_gif()}, {"bad.gif", text_bytes("GIf89a")}},
         {},
         failure_report(3, 13, "file is not in gif format")},
        {"frame gif without global table",
         "header.gif 0 0 -1 -1 0\nbad.gif 0 0 0 0 0 0 0\n",
         {{"header.gif", header_gif()},
          {"bad.gif",
           concat(
               {screen(3, 2, 0x00), plain_image(0, 0, 0x81, color_table_of(4)), {gif_trailer}})}},
         {},
         failure_report(3, 14, "no global color table")},
        {"frame gif graphic control of size 5",
         "header.gif 0 0 -1 -1 0\nbad.gif 0 0 0 0 0 0 0\n",
         {{"header.gif", header_gif()},
          {"bad.gif",
           concat({screen(3, 2, 0x81), color_table_of(4), {0x21, 0xF9, 0x05, 0, 0, 0, 0, 0, 0}})}},
         {},
         failure_report(3, 15, "file is not in gif format")},
        {"frame gif trailer before any image",
         "header.gif 0 0 -1 -1 0\nbad.gif 0 0 0 0 0 0 0\n",
         {{"header.gif", header_gif()},
          {"bad.gif", concat({screen(3, 2, 0x81), color_table_of(4), {0x3B}})}},
         {},
         failure_report(3, 16, "unknown gif tag")},
        {"frame gif ends after its table",
         "header.gif 0 0 -1 -1 0\nbad.gif 0 0 0 0 0 0 0\n",
         {{"header.gif", header_gif()},
          {"bad.gif", concat({screen(3, 2, 0x81), color_table_of(4)})}},
         {},
         failure_report(3, 16, "unknown gif tag")},
        {"frame gif ends inside an extension",
         "header.gif 0 0 -1 -1 0\nbad.gif 0 0 0 0 0 0 0\n",
         {{"header.gif", header_gif()},
          {"bad.gif",
           concat({screen(3, 2, 0x81), color_table_of(4), {0x21, 0xFE, 0x05, 'a', 'b'}})}},
         {},
         failure_report(3, 24, "unexpected end of input file")},
        {"frame gif ends inside its image data",
         "header.gif 0 0 -1 -1 0\nbad.gif 0 0 0 0 0 0 0\n",
         {{"header.gif", header_gif()},
          {"bad.gif", concat({screen(3, 2, 0x81),
                              color_table_of(4),
                              image_descriptor(0, 0, 3, 2, 0),
                              {0x02, 0x03, 0x01}})}},
         {},
         failure_report(3, 26, "unexpected end of input file")},
        {"name too long",
         std::string(257, 'h') + " 0 0 0 0 0\n",
         {},
         {},
         failure_report(1, 29, "string to long")},
        {"record cut short",
         "header.gif 0 0 -1 -1 0\nframe.gif 0 0 0\n",
         with_frame,
         {},
         failure_report(3, 30, "unexpected end of input file")},
        {"bad number",
         "header.gif 0 0 -1 -1 0\nframe.gif 0 0 0 x 0 0 0\n",
         with_frame,
         {},
         failure_report(2, 31, "error reading number")},
        // A cut header GIF is found at the first read that meets its end.
        {"header gif cut inside its version",
         "header.gif 0 0 -1 -1 0\n",
         {{"header.gif", text_bytes("GIF8")}},
         {},
         failure_report(1, 34, "unexpected end of input file")},
        {"header gif cut inside its width, before sizex is read",
         "header.gif\nx 0 -1 -1 0\n",
         {{"header.gif", prefix(header_gif(), 7)}},
         {},
         failure_report(2, 34, "unexpected end of input file")},
        {"header gif cut inside its colour table, before loopcount is read",
         "header.gif\n0\n0\n0\n0\nx\n",
         {{"header.gif", prefix(header_gif(), 13 + 11)}},
         {},
         failure_report(6, 34, "unexpected end of input file")},
    };
}

// Lets gtest name a failing case by its description instead of dumping the struct's bytes.
void PrintTo(const AssembleCase& c, std::ostream* os) {
    *os << c.name;
}

// An empty fixture; each instance gets one AssembleCase through GetParam.
class Assemble : public testing::TestWithParam<AssembleCase> {};

TEST_P(Assemble, WritesTheAnimationOrReports) {
    const AssembleCase& c = GetParam();
    // Relative names here and in the control file all refer to this one directory, where the
    // binary also runs.
    TempDir dir;
    write_text("anim.ctr", c.control);
    for (const auto& [name, bytes] : c.files)
        write_file(name, bytes);
    // Two arguments, control file and output, select the assembling form of the command line.
    RunResult result = run_flipset({"anim.ctr", "out.gif"});
    EXPECT_EQ(c.report, result.out);
    // Exit status 1 goes with any report other than no errors.
    EXPECT_EQ(c.report == ok ? 0 : 1, result.status);
    if (c.report == ok)
        EXPECT_EQ(c.expected, read_file("out.gif"));
    else
        EXPECT_FALSE(file_exists("out.gif")) << "a failed run leaves no output";
    // Checked for success and failure alike: the output does not exist until the run is complete,
    // and whatever stands in for it meanwhile must be gone either way.
    EXPECT_TRUE(temp_files_in().empty());
}

// Case names contain spaces, commas and hyphens, which gtest does not accept in parameter names,
// so test_name turns each into the suffix shown in test output.
INSTANTIATE_TEST_SUITE_P(Cases, Assemble, testing::ValuesIn(assemble_cases()),
                         [](const auto& param_info) { return test_name(param_info.param.name); });

TEST(AssembleFailures, ControlFileThatCannotBeOpened) {
    TempDir dir;
    RunResult result = run_flipset({"missing.ctr", "out.gif"});
    EXPECT_EQ(failure_report(1, 3, "can't open control file"), result.out);
    EXPECT_EQ(1, result.status);
    EXPECT_TRUE(folder_entries().empty());
}

// The output is opened before anything is read, so each of these is refused
// at line 1, even though the animation itself could be built. The empty path
// names no file at all.
TEST(AssembleFailures, OutputThatCannotBeCreated) {
    TempDir dir;
    write_file("header.gif", header_gif());
    write_text("anim.ctr", "header.gif 0 0 0 0 0\n");
    ASSERT_EQ(0, mkdir("folder", 0755));
    // An empty name, a name inside a missing directory, a directory, and a directory written with
    // a trailing slash each fail with code 4.
    for (const char* output : {"", "missing/out.gif", "folder", "folder/"}) {
        RunResult result = run_flipset({"anim.ctr", output});
        EXPECT_EQ(failure_report(1, 4, "can't open output file"), result.out) << output;
        EXPECT_EQ(1, result.status);
    }
    // After four refusals the directory holds only what the test made: no output and no temporary
    // file.
    EXPECT_EQ((std::vector<std::string>{"anim.ctr", "folder", "header.gif"}), folder_entries());
    EXPECT_TRUE(folder_entries("folder").empty());
}

TEST(AssembleFailures, FoldersAreNotReadAsFiles) {
    TempDir dir;
    ASSERT_EQ(0, mkdir("folder", 0755));
    write_file("header.gif", header_gif());
    // anim.ctr names the folder as its header GIF and frame.ctr names it as a frame, so together
    // with the control-file argument the same folder is tried in all three roles.
    write_text("anim.ctr", "folder 0 0 0 0 0\n");
    write_text("frame.ctr", "header.gif 0 0 0 0 0\nfolder 0 0 0 0 0 0 0\n");
    const struct {
        const char* control;
        std::string report;
    } cases[] = {
        {"folder", failure_report(1, 3, "can't open control file")},
        {"anim.ctr", failure_report(1, 5, "can't open input file")},
        {"frame.ctr", failure_report(3, 10, "can't open input file")},
    };
    for (const auto& c : cases) {
        RunResult result = run_flipset({c.control, "out.gif"});
        EXPECT_EQ(c.report, result.out) << c.control;
        EXPECT_EQ(1, result.status);
    }
    EXPECT_FALSE(file_exists("out.gif"));
}

// A control file that names itself or the output as a frame.
TEST(AssembleFailures, ControlFileOrOutputNamedAsAFrame) {
    TempDir dir;
    write_file("header.gif", header_gif());
    // self.ctr exists and opens, but its first byte is not G, so it fails the frame's first
    // signature check with code 11.
    write_text("self.ctr", "header.gif 0 0 0 0 0\nself.ctr 0 0 0 0 0 0 0\n");
    RunResult self = run_flipset({"self.ctr", "out.gif"});
    EXPECT_EQ(failure_report(3, 11, "file is not in gif format"), self.out);
    write_text("output.ctr", "header.gif 0 0 0 0 0\nout.gif 0 0 0 0 0 0 0\n");
    // The output named as a frame fails with code 10, can't open, because out.gif is not there
    // while the run is going on.
    RunResult output = run_flipset({"output.ctr", "out.gif"});
    EXPECT_EQ(failure_report(3, 10, "can't open input file"), output.out)
        << "the output does not exist until the run is complete";
    EXPECT_FALSE(file_exists("out.gif"));
    // Neither failure leaves the output or a temporary file behind.
    EXPECT_TRUE(temp_files_in().empty());
}

// giflib decodes what we write, with each frame as its record asked.
TEST(AssembleDecoded, GiflibSeesTheFramesAsTheControlFileAsked) {
    TempDir dir;
    write_file("header.gif", header_gif());
    write_file("frame.gif", plain_frame());
    write_file("ext.gif", frame_with_extensions());
    write_file("local.gif", frame_with_local_table());
    // The header record sets a 10x8 screen, background 1 and five loops, with ratio -1 keeping the
    // header GIF's; each frame record tries a different mix of localcolor, disposal, input and
    // transpar, checked below.
    write_text("anim.ctr",
               "header.gif 10 8 1 -1 5\n"
               "frame.gif 0 0 0 1 0 10 -1\n"
               "ext.gif   7 6 1 2 1 25 -1\n"
               "local.gif 3 4 1 3 0 50 2\n");
    RunResult result = run_flipset({"anim.ctr", "out.gif"});
    ASSERT_EQ(ok, result.out);

    // decode_gif reads the output through giflib, so passing here means a second GIF reader
    // accepts what the assembler writes.
    DecodedGif gif = decode_gif("out.gif");
    ASSERT_TRUE(gif.ok) << gif.error;
    EXPECT_EQ(10, gif.width);
    EXPECT_EQ(8, gif.height);
    EXPECT_EQ(1, gif.background);
    // The global table is the header GIF's, not any frame's.
    EXPECT_EQ(colors_of(color_table_of(4, 100)), gif.global_colors);
    EXPECT_EQ(5, gif.loop_count);
    // This comment is the only one giflib finds: the comment in ext.gif is not copied with its
    // frame.
    EXPECT_EQ(std::vector<std::string>{comment_text}, gif.comments);
    ASSERT_EQ(3u, gif.frames.size());
    // Frame 0 has no transparency, since plain_frame has no graphic control and its record asks
    // -1; frame 1 takes index 7 from ext.gif for -1 and, for localcolor 1, its 256-colour global
    // table as a local one; frame 2 keeps local.gif's own table and interlace, while its record's
    // 2 sets the transparency.
    const struct {
        int left, top, disposal, delay, transparent;
        bool user_input, interlace;
        std::vector<int> local_colors;
    } expected[] = {
        {0, 0, 1, 10, -1, false, false, {}},
        {7, 6, 2, 25, 7, true, false, colors_of(color_table_of(256, 9))},
        {3, 4, 3, 50, 2, false, true, colors_of(color_table_of(4, 77))},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        const DecodedFrame& frame = gif.frames[i];
        SCOPED_TRACE("frame " + std::to_string(i));
        // Every frame has a graphic control extension, even the one with nothing transparent.
        EXPECT_TRUE(frame.has_gce);
        EXPECT_EQ(expected[i].left, frame.left);
        EXPECT_EQ(expected[i].top, frame.top);
        EXPECT_EQ(3, frame.width);
        EXPECT_EQ(2, frame.height);
        EXPECT_EQ(expected[i].disposal, frame.disposal);
        EXPECT_EQ(expected[i].delay, frame.delay);
        EXPECT_EQ(expected[i].transparent, frame.transparent);
        EXPECT_EQ(expected[i].user_input, frame.user_input);
        EXPECT_EQ(expected[i].interlace, frame.interlace);
        EXPECT_EQ(expected[i].local_colors, frame.local_colors);
        // With two rows, interlaced order puts row 0 in the first pass and row 1 in the fourth,
        // the same as plain order, so one pixel list fits all three frames.
        EXPECT_EQ(frame_pixels, frame.pixels);
    }
}

// Frames made by ImageMagick, placed and timed by a hand-written control file.
TEST(AssembleDecoded, FramesFromARealEncoderComeOutAsTheControlFileSays) {
    TempDir dir;
    for (const char* name : {"im-gradient.gif", "im-dot.gif", "im-bar.gif"})
        write_file(name, read_file(std::string(FLIPSET_SOURCE_DIR) + "/tests/data/" + name));
    // The header GIF is also the first frame; every frame record has localcolor 1, the bar
    // record's -1 keeps the bar's own transparency, and the second dot record's 2 replaces
    // whatever the dot had.
    write_text("anim.ctr",
               ";filename        sizex sizey background ratio loopcount\n"
               "im-gradient.gif     40    30          3    -1         7\n"
               ";filename         posx  posy localcolor disposal input delay transpar\n"
               "im-gradient.gif      0     0          1        2     0    15       -1\n"
               "im-dot.gif          20    10          1        1     1    25       -1\n"
               "im-bar.gif           5    20          1        3     0    35       -1 ; its own\n"
               "im-dot.gif          28    18          1        0     0    45        2\n");
    RunResult result = run_flipset({"anim.ctr", "out.gif"});
    ASSERT_EQ(ok, result.out);

    DecodedGif gif = decode_gif("out.gif");
    ASSERT_TRUE(gif.ok) << gif.error;
    // The fixtures are decoded too, so the expected sizes, colours, pixels and the bar's
    // transparent index come from giflib's reading of the inputs rather than from numbers written
    // here.
    DecodedGif gradient = decode_gif("im-gradient.gif");
    DecodedGif dot = decode_gif("im-dot.gif");
    DecodedGif bar = decode_gif("im-bar.gif");
    ASSERT_TRUE(gradient.ok && dot.ok && bar.ok);
    EXPECT_EQ(40, gif.width);
    EXPECT_EQ(30, gif.height);
    EXPECT_EQ(3, gif.background);
    EXPECT_EQ(7, gif.loop_count);
    EXPECT_EQ(gradient.global_colors, gif.global_colors);
    const struct {
        const DecodedGif* source;
        int left, top, disposal, delay, transparent;
        bool user_input;
    } expected[] = {
        {&gradient, 0, 0, 2, 15, -1, false},
        {&dot, 20, 10, 1, 25, -1, true},
        {&bar, 5, 20, 3, 35, bar.frames.at(0).transparent, false},
        {&dot, 28, 18, 0, 45, 2, false},
    };
    ASSERT_EQ(4u, gif.frames.size());
    // If the bar fixture had no transparent index, its -1 record would pass while taking nothing
    // from the frame.
    EXPECT_NE(-1, bar.frames.at(0).transparent) << "the fixture marks a transparent colour";
    for (std::size_t i = 0; i < 4; ++i) {
        const DecodedFrame& frame = gif.frames[i];
        // Only the first image of each source counts: that is the one a frame record takes.
        const DecodedFrame& source = expected[i].source->frames.at(0);
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(expected[i].left, frame.left);
        EXPECT_EQ(expected[i].top, frame.top);
        // Frames keep their source size; the record sets their position, not their size.
        EXPECT_EQ(source.width, frame.width);
        EXPECT_EQ(source.height, frame.height);
        EXPECT_EQ(expected[i].disposal, frame.disposal);
        EXPECT_EQ(expected[i].delay, frame.delay);
        EXPECT_EQ(expected[i].transparent, frame.transparent);
        EXPECT_EQ(expected[i].user_input, frame.user_input);
        // localcolor 1 on each record turns the source's global table into the frame's local one.
        EXPECT_EQ(expected[i].source->global_colors, frame.local_colors);
        EXPECT_EQ(source.pixels, frame.pixels);
    }
}

}  // namespace
