// Damaged and large inputs: every run ends in a proper report, leaves no
// temporary file, and never changes a file that a failed run was to replace.
#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "flipset.h"
#include "gtest/gtest.h"
#include "support/test_run.h"

namespace {

const char previous[] = "the previous animation";

bool is_proper_report(const RunResult& result) {
    static const std::regex failure(
        "\nerror in line [0-9]+ \\([0-9]+\\)  (can't open input file|file is not in gif format|"
        "no global color table|to much pictures|unknown gif tag|unexpected end of input file|"
        "can't write output file)\n");
    if (result.status == 0)
        return result.out == no_errors_report;
    return result.status == 1 && std::regex_match(result.out, failure);
}

// A run of the tool through the library in this process: the same run as
// the command line's, thousands of times faster to start than the binary.
RunResult run_in_process(const std::vector<std::string>& args) {
    flipset_report report;
    RunResult result;
    result.status = args.size() == 1 ? flipset_split(args[0].c_str(), nullptr, &report)
                                     : flipset_assemble(args[0].c_str(), args[1].c_str(),
                                                        nullptr, &report);
    result.out = report.text;
    return result;
}

// Every prefix of a valid animation, split and assembled both as the header
// GIF and as a frame GIF. The runs go through the library; every 50th cut,
// and the whole file, through the binary as well, which must agree.
void sweep_prefixes(const Bytes& animation) {
    TempDir dir;
    write_file("frame.gif", single_image_gif(2, 1, 2, {0, 1}));
    write_text("as-header.ctr", "cut.gif 0 0 -1 -1 0\nframe.gif 0 0 1 0 0 5 -1\n");
    write_text("as-frame.ctr", "frame.gif 0 0 -1 -1 0\ncut.gif 1 1 1 2 0 5 -1\n");
    for (std::size_t length = 0; length <= animation.size(); ++length) {
        SCOPED_TRACE("prefix of " + std::to_string(length) + " bytes");
        write_file("cut.gif", prefix(animation, length));
        const bool sampled = length % 50 == 0 || length == animation.size();

        RunResult split = run_in_process({"cut.gif"});
        ASSERT_TRUE(is_proper_report(split)) << split.status << split.out;
        // Only the whole file has its trailer where a block is expected.
        EXPECT_EQ(length == animation.size(), split.status == 0);
        if (sampled) {
            RunResult binary = run_flipset({"cut.gif"});
            EXPECT_EQ(split.status, binary.status);
            EXPECT_EQ(split.out, binary.out) << binary.err;
        }

        for (const char* control : {"as-header.ctr", "as-frame.ctr"}) {
            write_text("out.gif", previous);
            RunResult assembled = run_in_process({control, "out.gif"});
            ASSERT_TRUE(is_proper_report(assembled))
                << control << assembled.status << assembled.out;
            const Bytes written = read_file("out.gif");
            if (assembled.status == 0) {
                DecodedGif gif = decode_gif("out.gif");
                EXPECT_TRUE(gif.ok) << control << ": " << gif.error;
            } else {
                EXPECT_EQ(previous, read_text("out.gif")) << control;
            }
            if (sampled) {
                write_text("out.gif", previous);
                RunResult binary = run_flipset({control, "out.gif"});
                EXPECT_EQ(assembled.status, binary.status) << control;
                EXPECT_EQ(assembled.out, binary.out) << control << binary.err;
                EXPECT_EQ(written, read_file("out.gif")) << control;
            }
        }
        ASSERT_TRUE(temp_files_in().empty());
    }
}

TEST(TruncationSweep, VariedAnimation) {
    sweep_prefixes(varied_animation());
}

TEST(TruncationSweep, AnimationFromARealEncoder) {
    sweep_prefixes(read_file(std::string(FLIPSET_SOURCE_DIR) + "/examples/bounce.gif"));
}

TEST(LargeInputs, AHundredThousandFrameRecords) {
    TempDir dir;
    write_file("header.gif", single_image_gif(4, 4, 2, std::vector<int>(16, 1)));
    write_file("frame.gif", single_image_gif(2, 1, 2, {0, 1}));
    std::string control = "header.gif 0 0 -1 -1 0\n";
    for (int i = 0; i < 100000; ++i)
        control += "frame.gif " + std::to_string(i % 3) + " " + std::to_string(i % 4) + " 0 1 0 " +
                   std::to_string(i % 100) + " -1\n";
    write_text("anim.ctr", control);
    // Through the library: the binary's start adds nothing to a test of size.
    RunResult result = run_in_process({"anim.ctr", "out.gif"});
    ASSERT_EQ(no_errors_report, result.out);

    // Split again in memory, where the number of images has no limit: the
    // records count every frame, and giflib reads the last frame's own GIF.
    const Bytes whole = read_file("out.gif");
    flipset_files* files = nullptr;
    ASSERT_EQ(0, flipset_files_new(&files, nullptr));
    flipset_animation* animation = nullptr;
    flipset_report report;
    ASSERT_EQ(0, flipset_split_memory(whole.data(), whole.size(), nullptr, files, &animation,
                                      &report))
        << report.text;
    EXPECT_EQ(100000u, flipset_frame_count(animation));
    std::size_t size = 0;
    const unsigned char* last =
        flipset_files_data(files, flipset_files_find(files, "_100000_.gif"), &size);
    ASSERT_NE(nullptr, last);
    write_file("last.gif", Bytes(last, last + size));
    flipset_animation_free(animation);
    flipset_files_free(files);
    DecodedGif last_frame = decode_gif("last.gif");
    ASSERT_TRUE(last_frame.ok) << last_frame.error;
    ASSERT_EQ(1u, last_frame.frames.size());
    EXPECT_EQ((std::vector<int>{0, 1}), last_frame.frames[0].pixels);

#if !defined(__SANITIZE_ADDRESS__)
    // The whole animation through giflib, which grows its list of images one
    // at a time: under AddressSanitizer, whose realloc always copies, that
    // takes hours, and the split above stands for it.
    DecodedGif gif = decode_gif("out.gif");
    ASSERT_TRUE(gif.ok) << gif.error;
    ASSERT_EQ(100000u, gif.frames.size());
    EXPECT_EQ(99999 % 3, gif.frames.back().left);
    EXPECT_EQ(99999 % 4, gif.frames.back().top);
    EXPECT_EQ(99, gif.frames.back().delay);
#endif
}

TEST(LargeInputs, TheLargestScreen) {
    TempDir dir;
    const Bytes input = concat({screen(65535, 65535, 0x80),
                                color_table_of(2),
                                image_descriptor(65534, 65534, 1, 1, 0),
                                image_data({1}),
                                {gif_trailer}});
    write_file("in.gif", input);
    ASSERT_EQ(no_errors_report, run_flipset({"in.gif"}).out);
    EXPECT_NE(std::string::npos, read_text("_000_.ctr").find("_000_.gif   65535   65535"));
    EXPECT_NE(std::string::npos, read_text("_000_.ctr").find("_001_.gif   65534   65534"));
    ASSERT_EQ(no_errors_report, run_flipset({"_000_.ctr", "out.gif"}).out);
    DecodedGif gif = decode_gif("out.gif");
    ASSERT_TRUE(gif.ok) << gif.error;
    EXPECT_EQ(65535, gif.width);
    EXPECT_EQ(65535, gif.height);
    ASSERT_EQ(1u, gif.frames.size());
    EXPECT_EQ(65534, gif.frames[0].left);
    EXPECT_EQ(std::vector<int>{1}, gif.frames[0].pixels);
}

TEST(LargeInputs, FullSubBlocksThroughout) {
    TempDir dir;
    std::vector<int> pixels(300 * 200);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<int>((i * 2654435761u) >> 24) % 16;
    const Bytes data = image_data(pixels, 4, 255);
    const Bytes input = concat({screen(300, 200, 0xB3),
                                color_table_of(16),
                                graphic_control(0x04, 7, 0),
                                image_descriptor(0, 0, 300, 200, 0),
                                data,
                                {gif_trailer}});
    write_file("in.gif", input);
    ASSERT_EQ(no_errors_report, run_flipset({"in.gif"}).out);
    ASSERT_EQ(no_errors_report, run_flipset({"_000_.ctr", "out.gif"}).out);
    // The image data goes through both modes unchanged, byte for byte.
    const Bytes frame = read_file("_001_.gif");
    const Bytes out = read_file("out.gif");
    EXPECT_NE(frame.end(), std::search(frame.begin(), frame.end(), data.begin(), data.end()));
    EXPECT_NE(out.end(), std::search(out.begin(), out.end(), data.begin(), data.end()));
    DecodedGif gif = decode_gif("out.gif");
    ASSERT_TRUE(gif.ok) << gif.error;
    ASSERT_EQ(1u, gif.frames.size());
    EXPECT_EQ(pixels, gif.frames[0].pixels);
}

}  // namespace
