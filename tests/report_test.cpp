// Reports, exit statuses and what the end of a run does with open outputs.
#include "run/report.h"

#include <unistd.h>

#include <climits>
#include <string>

#include "gtest/gtest.h"
#include "platform/platform.h"
#include "support/test_run.h"

// Each value starts a fresh run, so the report text holds only the digits from that one call. The
// INT_MIN case checks that the most negative int prints whole, with its sign and all ten digits.
TEST(PrintNumber, WritesSignedDecimalsWithoutPadding) {
    const struct {
        int value;
        const char* text;
    } cases[] = {{0, "0"},
                 {7, "7"},
                 {-1, "-1"},
                 {1000, "1000"},
                 {INT_MAX, "2147483647"},
                 {INT_MIN, "-2147483648"}};
    RunState run;
    for (const auto& c : cases) {
        start_run(run, nullptr);
        print_number(run, c.value);
        EXPECT_STREQ(c.text, run.report.text) << c.value;
    }
}

// The texts are compared verbatim, spelling included, because the end-to-end tests match whole
// report lines against them.
TEST(MessageTable, HoldsTheTextsExactly) {
    EXPECT_STREQ("no errors", message_text(msg_no_errors));
    EXPECT_STREQ("\nusage: flipset control_file outfile\n   or: flipset infile",
                 message_text(msg_usage));
    EXPECT_STREQ("to much pictures", message_text(msg_too_many_pictures));
    EXPECT_STREQ("string to long", message_text(msg_string_too_long));
    EXPECT_STREQ("can't write output file", message_text(msg_cannot_write));
}

TEST(ReportAndExit, StatusTellsSuccessUsageAndFailureApart) {
    RunState run;
    run.line = 7;
    EXPECT_REPORT(report_and_exit(run, 2, msg_no_errors), 0, "^\nno errors\n$");
    EXPECT_REPORT(report_and_exit(run, 1, msg_usage), 2,
                  "^\nerror in line 7 \\(1\\)  \nusage: flipset");
    EXPECT_REPORT(report_and_exit(run, 3, msg_cannot_open_control), 1,
                  "^\nerror in line 7 \\(3\\)  can't open control file\n$");
}

// An output that cannot be flushed turns the normal end into a failure; after
// another failure, that one stays the only report.
TEST(ReportAndExit, AnOutputThatCannotBeCompletedIsReportedOnlyAtTheNormalEnd) {
    RunState run;
    // Writes to /dev/full fail only when buffered data is flushed, so this text waits in the
    // buffer until report_and_exit closes the output. 32 is the code the report then shows.
    ASSERT_TRUE(open_output(run.output, "/dev/full", 32, false));
    std::fputs("more than nothing", run.output.stream);
    EXPECT_REPORT(report_and_exit(run, 2, msg_no_errors), 1,
                  "^\nerror in line 1 \\(32\\)  can't write output file\n$");
    ASSERT_TRUE(open_output(run.output, "/dev/full", 32, false));
    std::fputs("more than nothing", run.output.stream);
    // The reopened output fails in the same way, but the run already ends with code 16, so that
    // report is kept.
    EXPECT_REPORT(report_and_exit(run, 16, msg_unknown_tag), 1,
                  "^\nerror in line 1 \\(16\\)  unknown gif tag\n$");
}

TEST(ReportAndExit, KeepsOrDropsOpenOutputsAsTheyAsk) {
    TempDir dir;
    write_text("kept", "old kept");
    write_text("dropped", "old dropped");
    RunState run;
    // The last argument decides what a failing run does: true keeps the new contents, false leaves
    // the earlier file as it was. Neither leaves a temporary file behind.
    ASSERT_TRUE(open_output(run.output, "kept", 32, true));
    ASSERT_TRUE(open_output(run.control_output, "dropped", 33, false));
    std::fputs("new", run.output.stream);
    std::fputs("new", run.control_output.stream);
    EXPECT_REPORT(report_and_exit(run, 28, msg_unknown_tag), 1, "\\(28\\)");
    EXPECT_EQ("new", read_text("kept"));
    EXPECT_EQ("old dropped", read_text("dropped"));
    EXPECT_TRUE(temp_files_in().empty());
}
