// Windows' own file rules, tested through flipset.exe under Wine: the test
// table starts it through FLIPSET_UNDER_TEST, and a small Windows program
// (windows_helper.cpp, FLIPSET_WINDOWS_HELPER) does what a Linux program
// cannot: attributes, a command line that is not valid UTF-16, console
// control events. Natively these cases skip.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/test_run.h"

namespace {

const char* windows_only = "Windows' own rules: run only against flipset.exe under Wine";

bool on_windows() {
    const char* platform = std::getenv("FLIPSET_PLATFORM");
    return platform != nullptr && std::string(platform) == "windows";
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

struct Started {
    pid_t pid = -1;
    int out = -1;  // its standard output, to read
};

// Starts `program` with `args`, standard output into a pipe.
Started start(const std::string& program, const std::vector<std::string>& args) {
    Started started;
    int out[2];
    if (pipe(out) != 0) {
        ADD_FAILURE() << "pipe failed";
        return started;
    }
    started.pid = fork();
    if (started.pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    started.out = out[0];
    return started;
}

// One line of `started`'s output, without its end; empty at the end.
std::string read_line(const Started& started) {
    std::string line;
    char ch;
    while (read(started.out, &ch, 1) == 1 && ch != '\n')
        line += ch;
    return line;
}

// Reads the rest of the output and waits for the end; the exit status.
int finish(const Started& started, std::string* rest = nullptr) {
    char buffer[4096];
    for (ssize_t got; (got = read(started.out, buffer, sizeof buffer)) > 0;)
        if (rest != nullptr)
            rest->append(buffer, static_cast<std::size_t>(got));
    close(started.out);
    int status = 0;
    waitpid(started.pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The FIFO "slow.ctr", made and held open before flipset starts, so that
// its first read waits for a record that never comes. Wine opens a FIFO
// without waiting for a writer and reads the end of the file from one that
// has none, so the writer must be there first; opened for reading too, the
// open itself does not wait. -1 when it cannot be made.
int hold_slow_control_file() {
    if (mkfifo("slow.ctr", 0600) != 0)
        return -1;
    return open("slow.ctr", O_RDWR);
}

class WindowsRules : public ::testing::Test {
   protected:
    void SetUp() override {
        if (!on_windows() || environment("FLIPSET_WINDOWS_HELPER").empty())
            GTEST_SKIP() << windows_only;
    }

    // Runs the helper; its output, and flipset.exe's when it runs it.
    static RunResult helper(const std::vector<std::string>& args) {
        Started started = start(environment("FLIPSET_WINDOWS_HELPER"), args);
        RunResult result;
        result.status = finish(started, &result.out);
        return result;
    }

    // The attributes Windows gives `path`, as the helper prints them.
    static unsigned attributes(const std::string& path) {
        return static_cast<unsigned>(std::stoul(helper({"attributes", path}).out, nullptr, 16));
    }
};

constexpr unsigned hidden = 0x2, system_file = 0x4;

TEST_F(WindowsRules, AReplacementKeepsTheHiddenAndSystemAttributes) {
    for (unsigned kept : {hidden, system_file, hidden | system_file}) {
        TempDir dir;
        lay_out_animation();
        write_text("out.gif", "the previous animation");
        char hex[16];
        std::snprintf(hex, sizeof hex, "%x", kept);
        ASSERT_EQ(0, helper({"set-attributes", "out.gif", hex}).status);
        if ((attributes("out.gif") & kept) != kept)
            GTEST_SKIP() << "Wine cannot keep attributes in " << dir.path()
                         << " (it stores them in the extended attribute user.DOSATTRIB)";
        ASSERT_EQ(no_errors_report, run_flipset({"anim.ctr", "out.gif"}).out) << kept;
        EXPECT_TRUE(decode_gif("out.gif").ok) << kept;
        EXPECT_EQ(kept, attributes("out.gif") & (hidden | system_file)) << kept;
        EXPECT_TRUE(temp_files_in().empty()) << kept;
    }
}

TEST_F(WindowsRules, ANewFileIsNeitherHiddenNorSystem) {
    TempDir dir;
    lay_out_animation();
    ASSERT_EQ(no_errors_report, run_flipset({"anim.ctr", "out.gif"}).out);
    EXPECT_EQ(0u, attributes("out.gif") & (hidden | system_file));
}

// A command line with a surrogate that has no pair, which CommandLineToArgvW
// hands over as it is. A lenient conversion makes U+FFFD of it, and so the
// name of another file, which must stay as it is.
TEST_F(WindowsRules, AnArgumentThatIsNotValidUtf16NamesNoFile) {
    struct Case {
        const char* role;
        std::vector<std::string> args;  // "\u" escapes for the helper
        std::string lookalike;          // the name with U+FFFD for the surrogate
        const char* lookalike_copies;   // what that file holds
        std::string report;
    };
    const std::vector<Case> cases = {
        {"output",
         {"anim.ctr", "a\\uD800.gif"},
         "a\xEF\xBF\xBD.gif",
         "one.gif",
         failure_report(1, 4, "can't open output file")},
        {"split input",
         {"a\\uDC00.gif"},
         "a\xEF\xBF\xBD.gif",
         "one.gif",
         failure_report(1, 17, "can't open input file")},
        {"control file",
         {"\\uD83Da.ctr", "out.gif"},
         "\xEF\xBF\xBD"
         "a.ctr",
         "anim.ctr",
         failure_report(1, 3, "can't open control file")},
    };
    for (const Case& c : cases) {
        TempDir dir;
        lay_out_animation();
        write_file(c.lookalike, read_file(c.lookalike_copies));
        const Bytes before = read_file(c.lookalike);
        const std::vector<std::string> entries = folder_entries();

        std::vector<std::string> args = {"run", environment("FLIPSET_WINDOWS_EXE")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult result = helper(args);
        EXPECT_EQ(c.report, result.out) << c.role;
        EXPECT_EQ(1, result.status) << c.role;
        EXPECT_EQ(before, read_file(c.lookalike)) << c.role;
        EXPECT_EQ(entries, folder_entries()) << c.role;
    }
}

// Notepad's "ANSI" is the ANSI code page: 1252 under Wine's English locale.
TEST_F(WindowsRules, AControlFileNameThatIsNotUtf8IsReadInTheAnsiCodePage) {
    const int code_page = std::atoi(helper({"acp"}).out.c_str());
    if (code_page != 1252)
        GTEST_SKIP() << "the cases are written in code page 1252; Wine's is " << code_page;
    struct Case {
        std::string in_control_file;  // code page 1252
        std::string on_disk;          // UTF-8
    };
    const std::vector<Case> cases = {
        {"caf\xE9.gif", "caf\xC3\xA9.gif"},                        // "café.gif"
        {"na\xEFve-\x80.gif", "na\xC3\xAFve-\xE2\x82\xAC.gif"},    // "naïve-€.gif"
        {"\xC4pfel/gr\xFCn.gif", "\xC3\x84pfel/gr\xC3\xBCn.gif"},  // "Äpfel/grün.gif"
        // The folders before the first byte that is not UTF-8 stay UTF-8, as
        // a run's folder (UTF-8) joined to an ANSI name does.
        {"\xC3\x84pfel/gr\xFCn.gif", "\xC3\x84pfel/gr\xC3\xBCn.gif"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        lay_out_animation();
        std::size_t slash = c.on_disk.find('/');
        if (slash != std::string::npos) {
            ASSERT_EQ(0, mkdir(c.on_disk.substr(0, slash).c_str(), 0755));
        }
        write_file(c.on_disk, read_file("two.gif"));
        write_text("ansi.ctr", "header.gif 0 0 -1 -1 0\none.gif 0 0 0 0 0 5 -1\n" +
                                   c.in_control_file + " 0 0 0 0 0 5 -1\n");
        write_text("utf8.ctr", "header.gif 0 0 -1 -1 0\none.gif 0 0 0 0 0 5 -1\n" + c.on_disk +
                                   " 0 0 0 0 0 5 -1\n");
        // Wine's own complaints, if any, go to standard error: shown with a
        // failure, since they tell a run that Wine lost from flipset's own.
        const RunResult ansi = run_flipset({"ansi.ctr", "ansi.gif"});
        EXPECT_EQ(no_errors_report, ansi.out) << c.on_disk << " " << ansi.status << " " << ansi.err;
        const RunResult utf8 = run_flipset({"utf8.ctr", "utf8.gif"});
        ASSERT_EQ(no_errors_report, utf8.out) << c.on_disk << " " << utf8.status << " " << utf8.err;
        EXPECT_EQ(read_file("utf8.gif"), read_file("ansi.gif")) << c.on_disk;
    }
}

// Wine turns SIGINT into the console's Ctrl-C event, as a terminal's Ctrl-C
// reaches a Windows program: the same event, to the same handlers.
TEST_F(WindowsRules, CtrlCRemovesTheTemporaryFile) {
    for (bool existing : {false, true}) {
        TempDir dir;
        if (existing)
            write_text("out.gif", "the previous animation");
        const int fifo = hold_slow_control_file();
        ASSERT_GE(fifo, 0) << "cannot make the FIFO slow.ctr";
        Started run = start(environment("FLIPSET_UNDER_TEST"), {"slow.ctr", "out.gif"});
        // flipset opens the output once the control file is open. Wine takes
        // its time to start a program on a busy machine, and slows its every
        // call there: up to a minute, ending as soon as the file is there.
        if (!wait_for_temp_file(60)) {
            kill(run.pid, SIGKILL);
            close(fifo);
            finish(run);
            FAIL() << "flipset.exe made no temporary file within a minute";
        }
        ASSERT_EQ(0, kill(run.pid, SIGINT));
        std::string report;
        finish(run, &report);
        close(fifo);
        // Wine's server removes a file deleted while open once it has closed
        // it, which may be just after the process has gone (seconds later on
        // a busy machine).
        for (int wait = 0; wait < 3000 && !temp_files_in().empty(); ++wait)
            usleep(10000);
        EXPECT_EQ(std::vector<std::string>{}, temp_files_in());
        EXPECT_EQ("", report) << "the run was not interrupted";
        if (existing) {
            EXPECT_EQ("the previous animation", read_text("out.gif"));
        } else {
            EXPECT_FALSE(file_exists("out.gif"));
        }
    }
}

// Ctrl-Break only comes from GenerateConsoleCtrlEvent, which the helper calls.
TEST_F(WindowsRules, CtrlBreakRemovesTheTemporaryFile) {
    TempDir dir;
    write_text("out.gif", "the previous animation");
    const int fifo = hold_slow_control_file();
    ASSERT_GE(fifo, 0) << "cannot make the FIFO slow.ctr";
    // The helper waits for the temporary file itself before it sends.
    Started helper_run =
        start(environment("FLIPSET_WINDOWS_HELPER"),
              {"interrupt", "break", environment("FLIPSET_WINDOWS_EXE"), "slow.ctr", "out.gif"});
    const std::string sent = read_line(helper_run);
    if (sent.compare(0, 4, "sent") != 0) {
        close(fifo);  // flipset then fails on the empty control file
        finish(helper_run);
        GTEST_SKIP() << "Wine cannot send a console control event here (GenerateConsoleCtrlEvent "
                        "fails: the program has no console window); Ctrl-C, the same handler, "
                        "is tested through SIGINT";
    }
    std::string rest;
    finish(helper_run, &rest);
    close(fifo);
    for (int wait = 0; wait < 3000 && !temp_files_in().empty(); ++wait)
        usleep(10000);
    EXPECT_EQ(std::vector<std::string>{}, temp_files_in());
    EXPECT_EQ(0u, rest.find("exited")) << rest;
    EXPECT_EQ("the previous animation", read_text("out.gif"));
}

}  // namespace
