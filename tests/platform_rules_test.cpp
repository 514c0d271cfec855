// File rules that every platform's build must keep, whatever its system's own
// rules: these run against the native tool and, under Wine, against
// flipset.exe (FLIPSET_PLATFORM=windows), with the same expectations.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/test_run.h"

namespace {

bool on_windows() {
    const char* platform = std::getenv("FLIPSET_PLATFORM");
    return platform != nullptr && std::string(platform) == "windows";
}

TEST(PlatformRules, AnExistingOutputIsReplaced) {
    TempDir dir;
    lay_out_animation();
    write_text("out.gif", "the previous animation");
    ASSERT_EQ(no_errors_report, run_flipset({"anim.ctr", "out.gif"}).out);
    const Bytes first = read_file("out.gif");
    EXPECT_TRUE(decode_gif("out.gif").ok);
    ASSERT_EQ(no_errors_report, run_flipset({"anim.ctr", "out.gif"}).out);
    EXPECT_EQ(first, read_file("out.gif"));
    // A second split in the same folder replaces every file of the first.
    ASSERT_EQ(no_errors_report, run_flipset({"out.gif"}).out);
    const Bytes control = read_file("_000_.ctr");
    write_text("_001_.gif", "edited");
    ASSERT_EQ(no_errors_report, run_flipset({"out.gif"}).out);
    EXPECT_EQ(control, read_file("_000_.ctr"));
    EXPECT_NE(text_bytes("edited"), read_file("_001_.gif"));
    EXPECT_TRUE(temp_files_in().empty());
}

TEST(PlatformRules, AReadOnlyOutputIsRefused) {
    TempDir dir;
    ASSERT_EQ(0, chmod(".", 0777));
    lay_out_animation();
    write_text("out.gif", "protected");
    ASSERT_EQ(0, chmod("out.gif", 0444));
    RunOptions options;
    // The superuser ignores POSIX permission bits; Windows' read-only
    // attribute holds for everyone.
    options.as_nobody = geteuid() == 0 && !on_windows();
    RunResult result = run_flipset({"anim.ctr", "out.gif"}, options);
    EXPECT_EQ(failure_report(1, 4, "can't open output file"), result.out);
    EXPECT_EQ(1, result.status);
    EXPECT_EQ("protected", read_text("out.gif"));
    EXPECT_TRUE(temp_files_in().empty());
}

TEST(PlatformRules, TheNullDeviceIsWrittenDirectly) {
    TempDir dir;
    lay_out_animation();
    const char* null_device = on_windows() ? "NUL" : "/dev/null";
    RunResult result = run_flipset({"anim.ctr", null_device});
    EXPECT_EQ(no_errors_report, result.out);
    EXPECT_EQ(0, result.status);
    EXPECT_EQ((std::vector<std::string>{"anim.ctr", "header.gif", "one.gif", "two.gif"}),
              folder_entries());
}

// Names in UTF-8, on the command line and in the control file.
TEST(PlatformRules, NonAsciiNamesWork) {
    TempDir dir;
    const std::string one = "fr\xC3\xBCh-\xC3\xB1.gif";            // "früh-ñ.gif"
    const std::string two = "\xE5\x8B\x95\xE3\x81\x8D.gif";        // "動き.gif"
    const std::string out = "\xC3\xA9t\xC3\xA9 \xE2\x86\x92.gif";  // "été →.gif"
    lay_out_animation({".", "", one, two, "\n"});
    ASSERT_EQ(no_errors_report, run_flipset({"anim.ctr", out}).out);
    DecodedGif gif = decode_gif(out);
    ASSERT_TRUE(gif.ok) << gif.error;
    EXPECT_EQ(2u, gif.frames.size());
    ASSERT_EQ(0, mkdir("split", 0755));
    ASSERT_EQ(0, chdir("split"));
    RunResult split = run_flipset({"../" + out});
    ASSERT_EQ(0, chdir(".."));
    EXPECT_EQ(no_errors_report, split.out);
    EXPECT_TRUE(file_exists("split/_002_.gif"));
}

// Names as long as a Linux file name may be (255 bytes of UTF-8): the
// temporary name beside them is shortened by whole characters, whatever
// their size in bytes or in UTF-16 units.
TEST(PlatformRules, LongNonAsciiNamesAreWritten) {
    auto repeat = [](const std::string& text, int count) {
        std::string result;
        for (int i = 0; i < count; ++i)
            result += text;
        return result;
    };
    const std::vector<std::string> names = {
        repeat("\xE6\xBC\xA2", 67) + ".gif",        // 67 x U+6F22
        "a" + repeat("\xC3\xA9", 120) + ".gif",     // "a", 120 x "é"
        repeat("\xF0\x9F\x98\x80", 60) + ".gif",    // 60 x U+1F600, a pair each
        repeat("x", 239) + "\xF0\x9F\x98\x80.gif",  // a pair across 240 units
        repeat("x", 251) + ".gif",                  // 255 bytes
    };
    for (const std::string& name : names) {
        TempDir dir;
        lay_out_animation();
        ASSERT_EQ(no_errors_report, run_flipset({"anim.ctr", name}).out) << name;
        const Bytes first = read_file(name);
        EXPECT_TRUE(decode_gif(name).ok) << name;
        // Replacing it takes the same temporary name.
        write_text(name, "the previous animation");
        ASSERT_EQ(no_errors_report, run_flipset({"anim.ctr", name}).out) << name;
        EXPECT_EQ(first, read_file(name)) << name;
        EXPECT_TRUE(temp_files_in().empty()) << name;
    }
}

TEST(PlatformRules, ACrLfControlFileReadsAsAnLfOne) {
    TempDir dir;
    lay_out_animation({".", "", "one.gif", "two.gif", "\r\n"});
    ASSERT_EQ(no_errors_report, run_flipset({"anim.ctr", "crlf.gif"}).out);
    lay_out_animation();
    ASSERT_EQ(no_errors_report, run_flipset({"anim.ctr", "lf.gif"}).out);
    EXPECT_EQ(read_file("lf.gif"), read_file("crlf.gif"));
    // A failure names the same line either way.
    write_text(
        "bad.ctr",
        "header.gif 0 0 -1 -1 0\r\none.gif 1 0 0 2 0 5 -1\r\nmissing.gif 0 0 0 0 0 5 -1\r\n");
    EXPECT_EQ(failure_report(4, 10, "can't open input file"),
              run_flipset({"bad.ctr", "x.gif"}).out);
}

}  // namespace
