// The built binary end to end: reports, exit statuses, and what happens to the user's files.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/test_run.h"

namespace {

const std::string usage_report =
    "\nerror in line 1 (1)  \nusage: flipset control_file outfile\n   or: flipset infile\n";

// Zero, three and four arguments are refused. One and two are the valid counts, so they are not in
// the list. Status 2 sets a usage error apart from the status 1 of a failed run, and nothing goes
// to stderr.
TEST(Usage, WrongArgumentCountsPrintTheUsageAndCreateNothing) {
    TempDir dir;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, std::vector<std::string>{"a", "b", "c"},
          std::vector<std::string>{"a", "b", "c", "d"}}) {
        RunResult result = run_flipset(args);
        EXPECT_EQ(usage_report, result.out);
        EXPECT_EQ(2, result.status);
        EXPECT_EQ("", result.err);
    }
    // With no argument, folder_entries lists the current folder, so an empty list shows that none
    // of the refused runs created an output or a temporary file.
    EXPECT_TRUE(folder_entries().empty());
}

TEST(AtomicOutput, AFailureAtTheLastFrameLeavesTheOldFileUntouched) {
    TempDir dir;
    lay_out_animation({".", "typo.gif 0 0 0 0 0 5 -1\n"});
    write_text("out.gif", "the previous animation");
    // The target gets a mode of its own beforehand. The content check below is what shows that the
    // old file survived.
    ASSERT_EQ(0, chmod("out.gif", 0640));
    RunResult result = run_flipset({"anim.ctr", "out.gif"});
    EXPECT_EQ(failure_report(5, 10, "can't open input file"), result.out);
    EXPECT_EQ(1, result.status);
    EXPECT_EQ("the previous animation", read_text("out.gif"));
    // The temporary file must be removed on failure, not merely kept away from the target.
    EXPECT_TRUE(temp_files_in().empty());
}

// 0604 is not what the umask would give, so keeping it shows the replacement copied the old mode.
// A file that did not exist gets 0666 masked by 027, which is 0640.
TEST(AtomicOutput, AReplacedFileKeepsItsModeAndANewOneFollowsTheUmask) {
    TempDir dir;
    lay_out_animation();
    write_text("old.gif", "old");
    ASSERT_EQ(0, chmod("old.gif", 0604));
    ASSERT_EQ(no_errors_report, run_flipset({"anim.ctr", "old.gif"}).out);
    // umask is per process and inherited by the child, so it is restored right after the one run
    // that must see it.
    mode_t previous = umask(027);
    RunResult fresh = run_flipset({"anim.ctr", "new.gif"});
    umask(previous);
    ASSERT_EQ(no_errors_report, fresh.out);

    struct stat info;
    ASSERT_EQ(0, stat("old.gif", &info));
    EXPECT_EQ(0604u, info.st_mode & 07777);
    ASSERT_EQ(0, stat("new.gif", &info));
    EXPECT_EQ(0640u, info.st_mode & 07777);
    // Both runs assemble the same control file, so the outputs must match byte for byte whatever
    // their modes.
    EXPECT_EQ(read_file("old.gif"), read_file("new.gif"));
    EXPECT_TRUE(decode_gif("new.gif").ok);
    EXPECT_TRUE(temp_files_in().empty());
}

// Renaming over link.gif would turn it into a regular file. The checks want both links kept and
// the files they point at written, including real/absent.gif, which only the run creates.
TEST(AtomicOutput, ASymbolicLinkStaysAndItsTargetIsReplaced) {
    TempDir dir;
    lay_out_animation();
    ASSERT_EQ(0, mkdir("real", 0755));
    write_text("real/target.gif", "old");
    ASSERT_EQ(0, symlink("real/target.gif", "link.gif"));
    ASSERT_EQ(0, symlink("real/absent.gif", "dangling.gif"));
    ASSERT_EQ(no_errors_report, run_flipset({"anim.ctr", "link.gif"}).out);
    ASSERT_EQ(no_errors_report, run_flipset({"anim.ctr", "dangling.gif"}).out);

    struct stat info;
    ASSERT_EQ(0, lstat("link.gif", &info));
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(0, lstat("dangling.gif", &info));
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_TRUE(decode_gif("real/target.gif").ok);
    EXPECT_EQ(read_file("real/target.gif"), read_file("real/absent.gif"));
    EXPECT_TRUE(temp_files_in().empty());
    // The real folder is searched too, since the target of both links lies in it.
    EXPECT_TRUE(temp_files_in("real").empty());
}

// two.gif is one of the frames the control file lists. expected.gif is the same assembly written
// elsewhere, so equal bytes show the frame was read whole before the output replaced it.
TEST(AtomicOutput, AFrameThatIsAlsoTheOutputIsReadBeforeItIsReplaced) {
    TempDir dir;
    lay_out_animation();
    RunResult elsewhere = run_flipset({"anim.ctr", "expected.gif"});
    ASSERT_EQ(no_errors_report, elsewhere.out);
    RunResult result = run_flipset({"anim.ctr", "two.gif"});
    EXPECT_EQ(no_errors_report, result.out);
    EXPECT_EQ(read_file("expected.gif"), read_file("two.gif"));
    // And the control file itself as the output: read whole, then replaced.
    RunResult over_control = run_flipset({"anim.ctr", "anim.ctr"});
    EXPECT_EQ(no_errors_report, over_control.out);
    // After this run anim.ctr holds the assembled animation, so its size is that of expected.gif.
    EXPECT_EQ(read_file("expected.gif").size(), read_file("anim.ctr").size());
}

// A run stopped by a signal half way removes its temporary file. The control
// file is a FIFO, so the run waits, with its output open, for more records.
TEST(AtomicOutput, AnInterruptedRunLeavesNoTemporaryFile) {
    TempDir dir;
    lay_out_animation();
    write_text("out.gif", "the previous animation");
    // start_slow_run starts the binary on out.gif with a FIFO as its control file. It returns the
    // FIFO's writing end and the child's pid.
    SlowRun run = start_slow_run("out.gif");
    ASSERT_LE(0, run.fifo);
    // Only a header and one frame are sent. Because the FIFO stays open, the run waits for more
    // input with its temporary output open.
    const std::string records = "header.gif 0 0 -1 -1 0\none.gif 0 0 0 0 0 5 -1\n";
    ASSERT_EQ(static_cast<ssize_t>(records.size()),
              write(run.fifo, records.data(), records.size()));
    // Waiting until the temporary file exists ensures the signal lands after the output was
    // opened. A signal sent earlier would make the checks below pass without testing anything.
    wait_for_temp_file();
    EXPECT_EQ(1u, temp_files_in().size()) << "the output is being written";
    kill(run.pid, SIGTERM);
    int status = 0;
    waitpid(run.pid, &status, 0);
    close(run.fifo);
    // The status must show death by SIGTERM rather than an ordinary exit, while the temporary file
    // is gone and out.gif keeps its old text.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_TRUE(temp_files_in().empty());
    EXPECT_EQ("the previous animation", read_text("out.gif"));
}

// The folder is open to everyone, so only the file's 0444 mode stands in the way. Renaming a new
// file over it would otherwise succeed.
TEST(Permissions, AReadOnlyFileIsNotReplaced) {
    TempDir dir;
    ASSERT_EQ(0, chmod(".", 0777));
    lay_out_animation();
    write_text("out.gif", "protected");
    ASSERT_EQ(0, chmod("out.gif", 0444));
    RunResult result = run_flipset({"anim.ctr", "out.gif"}, as_ordinary_user());
    EXPECT_EQ(failure_report(1, 4, "can't open output file"), result.out);
    EXPECT_EQ(1, result.status);
    EXPECT_EQ("protected", read_text("out.gif"));
    EXPECT_TRUE(temp_files_in().empty());
}

// The locked folder is 0555, so the ordinary user cannot create the temporary file in it, and
// nothing may appear there.
TEST(Permissions, AReadOnlyFolderRefusesOutputs) {
    TempDir dir;
    ASSERT_EQ(0, chmod(".", 0755));
    lay_out_animation();
    ASSERT_EQ(0, mkdir("locked", 0555));
    RunResult assembled = run_flipset({"anim.ctr", "locked/out.gif"}, as_ordinary_user());
    EXPECT_EQ(failure_report(1, 4, "can't open output file"), assembled.out);
    EXPECT_EQ(1, assembled.status);
    EXPECT_TRUE(folder_entries("locked").empty());

    // Splitting in a folder that cannot be written fails on the first file.
    // The folder is closed to its owner too, who may be the one running.
    std::vector<std::string> before = folder_entries();
    // The mode is put back right after the run, before any check, so a failed expectation cannot
    // leave the folder closed to TempDir's clean-up.
    ASSERT_EQ(0, chmod(".", 0555));
    RunResult split = run_flipset({"one.gif"}, as_ordinary_user());
    ASSERT_EQ(0, chmod(".", 0755));
    // One argument selects splitting. Code 25 is the failure to open the first file the split
    // would write.
    EXPECT_EQ(failure_report(1, 25, "can't open output file"), split.out);
    EXPECT_EQ(1, split.status);
    EXPECT_EQ(before, folder_entries());
}

TEST(Permissions, AnUnreadableInputIsReported) {
    TempDir dir;
    ASSERT_EQ(0, chmod(".", 0777));
    lay_out_animation();
    ASSERT_EQ(0, chmod("two.gif", 0));
    RunResult assembled = run_flipset({"anim.ctr", "out.gif"}, as_ordinary_user());
    EXPECT_EQ(failure_report(4, 10, "can't open input file"), assembled.out);
    ASSERT_EQ(0, chmod("anim.ctr", 0));
    RunResult no_control = run_flipset({"anim.ctr", "out.gif"}, as_ordinary_user());
    EXPECT_EQ(failure_report(1, 3, "can't open control file"), no_control.out);
    // Neither failed run left an out.gif, not even the one that failed after frames were written.
    EXPECT_FALSE(file_exists("out.gif"));
}

TEST(WriteErrors, AFullDeviceIsReported) {
    TempDir dir;
    lay_out_animation();
    RunResult result = run_flipset({"anim.ctr", "/dev/full"});
    // The output is buffered, so the failure shows at the final flush, and the
    // line is where the reader stands then: behind the last line.
    EXPECT_EQ(failure_report(4, 32, "can't write output file"), result.out);
    EXPECT_EQ(1, result.status);
    // /dev/null takes every write, so the same run against it reports no errors and exits 0.
    RunResult to_null = run_flipset({"anim.ctr", "/dev/null"});
    EXPECT_EQ(no_errors_report, to_null.out);
    EXPECT_EQ(0, to_null.status);
}

TEST(WriteErrors, AReportThatCannotBePrintedIsNoSuccess) {
    TempDir dir;
    lay_out_animation();
    RunOptions full;
    // stdout_path redirects the child's standard output. With /dev/full the report cannot be
    // printed, and that alone must turn the status to 1.
    full.stdout_path = "/dev/full";
    EXPECT_EQ(1, run_flipset({"anim.ctr", "out.gif"}, full).status);
    EXPECT_TRUE(decode_gif("out.gif").ok) << "the animation itself was written";
    full.stdout_path = "/dev/null";
    EXPECT_EQ(0, run_flipset({"anim.ctr", "out.gif"}, full).status);
}

TEST(WriteErrors, AFileThatCannotBeWrittenWholeIsNotMovedIntoPlace) {
    TempDir dir;
    lay_out_animation();
    write_text("out.gif", "the previous animation");
    RunOptions small;
    small.file_size_limit = 40;  // less than the animation, more than the old file
    // The write to the temporary file fails partway through. That file must be removed and never
    // renamed over out.gif.
    RunResult result = run_flipset({"anim.ctr", "out.gif"}, small);
    EXPECT_EQ(failure_report(4, 32, "can't write output file"), result.out);
    EXPECT_EQ(1, result.status);
    EXPECT_EQ("the previous animation", read_text("out.gif"));
    EXPECT_TRUE(temp_files_in().empty());
}

}  // namespace
