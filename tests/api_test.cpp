// The library's C API: runs that return their report, in a directory of the
// caller's choosing, many in one process and several at once.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "flipset.h"
#include "gtest/gtest.h"
#include "support/test_run.h"

namespace {

// Everything in a folder: names and contents.
std::vector<std::pair<std::string, Bytes>> contents_of(const std::string& folder) {
    std::vector<std::pair<std::string, Bytes>> contents;
    for (const std::string& name : folder_entries(folder))
        contents.emplace_back(name, read_file(folder + "/" + name));
    return contents;
}

// What the command line prints and how it ends, for the same arguments.
void expect_same_as_tool(const flipset_report& report, const RunResult& tool) {
    EXPECT_EQ(tool.out, report.text);
    EXPECT_EQ(tool.status, report.status);
}

struct ApiCase {
    const char* name;
    std::string control;  // anim.ctr, beside the frames of lay_out_animation
    int status, code, line;
    std::string text;
};

// Every report the assembler gives, as the API hands it back.
std::vector<ApiCase> assemble_cases() {
    return {
        {"no errors", "", 0, 0, 4, no_errors_report},
        {"frame missing", "three.gif 0 0 0 0 0 5 -1\n", 1, 10, 5,
         failure_report(5, 10, "can't open input file")},
        {"frame not a gif", "anim.ctr 0 0 0 0 0 5 -1\n", 1, 11, 5,
         failure_report(5, 11, "file is not in gif format")},
        {"bad number", "one.gif 0 +1 0 0 0 5 -1\n", 1, 31, 4,
         failure_report(4, 31, "error reading number")},
        {"record cut short", "one.gif 0 0\n", 1, 30, 5,
         failure_report(5, 30, "unexpected end of input file")},
        {"name too long", std::string(300, 'n') + "\n", 1, 29, 4,
         failure_report(4, 29, "string to long")},
    };
}

TEST(Api, AssembleReportsAsTheToolDoes) {
    for (const ApiCase& c : assemble_cases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        lay_out_animation({".", c.control});
        flipset_report report;
        int status = flipset_assemble("anim.ctr", "api.gif", nullptr, &report);
        EXPECT_EQ(c.status, status);
        EXPECT_EQ(c.status, report.status);
        EXPECT_EQ(c.code, report.code);
        EXPECT_EQ(c.line, report.line);
        EXPECT_EQ(c.text, report.text);
        RunResult tool = run_flipset({"anim.ctr", "tool.gif"});
        expect_same_as_tool(report, tool);
        EXPECT_EQ(file_exists("tool.gif"), file_exists("api.gif"));
        if (file_exists("tool.gif")) {
            EXPECT_EQ(read_file("tool.gif"), read_file("api.gif"));
        }
    }
}

TEST(Api, SplitReportsAsTheToolDoes) {
    const Bytes animation = read_file(std::string(FLIPSET_SOURCE_DIR) + "/examples/bounce.gif");
    ASSERT_GT(animation.size(), 13u);
    const std::size_t header_length =
        13 + ((animation[10] & 0x80) != 0 ? 3u << ((animation[10] & 7) + 1) : 0u);
    const struct {
        const char* name;
        Bytes input;  // none: the input is missing
        int status, code;
    } cases[] = {
        {"whole", animation, 0, 0},
        {"missing", {}, 1, 17},
        {"not a gif", text_bytes("PNG"), 1, 18},
        {"header cut short", prefix(animation, 20), 1, 35},
        {"image data cut short", prefix(animation, animation.size() - 40), 1, 26},
        {"unknown block", concat({prefix(animation, header_length), {0x99}}), 1, 28},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_EQ(0, mkdir("api", 0755));
        ASSERT_EQ(0, mkdir("tool", 0755));
        if (!c.input.empty())
            write_file("in.gif", c.input);
        flipset_report report;
        EXPECT_EQ(c.status, flipset_split("in.gif", "api", &report));
        EXPECT_EQ(c.code, report.code);
        EXPECT_EQ(1, report.line);
        ASSERT_EQ(0, chdir("tool"));
        RunResult tool = run_flipset({"../in.gif"});
        ASSERT_EQ(0, chdir(".."));
        expect_same_as_tool(report, tool);
        EXPECT_EQ(contents_of("tool"), contents_of("api"));
    }
}

TEST(Api, UsageForWhatIsMissing) {
    const std::string usage =
        "\nerror in line 1 (1)  \nusage: flipset control_file outfile\n   or: flipset infile\n";
    TempDir dir;
    flipset_report report;
    EXPECT_EQ(2, flipset_split(nullptr, nullptr, &report));
    EXPECT_EQ(usage, report.text);
    EXPECT_EQ(1, report.code);
    EXPECT_EQ(2, flipset_assemble(nullptr, "out.gif", nullptr, &report));
    EXPECT_EQ(usage, report.text);
    EXPECT_EQ(2, flipset_assemble("anim.ctr", nullptr, nullptr, &report));
    EXPECT_EQ(usage, report.text);
    // A call without a report still runs: its status says how it went.
    EXPECT_EQ(1, flipset_split("in.gif", nullptr, nullptr));
    EXPECT_EQ(1, flipset_assemble("anim.ctr", "out.gif", nullptr, nullptr));
    EXPECT_TRUE(folder_entries().empty());
    EXPECT_STREQ("1.0.0", flipset_version());
}

// The control file and the output are taken as given; the GIFs that the
// control file names by relative paths are found in the directory.
TEST(Api, AssemblyFindsItsGifsInTheDirectory) {
    TempDir dir;
    ASSERT_EQ(0, mkdir("frames", 0755));
    lay_out_animation({"frames", ""});
    RunResult from_here = run_flipset({"frames/anim.ctr", "elsewhere.gif"});
    EXPECT_EQ(failure_report(1, 5, "can't open input file"), from_here.out)
        << "from here, the names do not resolve";
    flipset_report report;
    ASSERT_EQ(0, flipset_assemble("frames/anim.ctr", "out.gif", "frames", &report)) << report.text;
    ASSERT_EQ(0, chdir("frames"));
    RunResult tool = run_flipset({"anim.ctr", "../tool.gif"});
    ASSERT_EQ(0, chdir(".."));
    EXPECT_EQ(no_errors_report, tool.out);
    EXPECT_EQ(read_file("tool.gif"), read_file("out.gif"));
    EXPECT_FALSE(file_exists("frames/out.gif"));

    // An absolute name is not joined to the directory.
    write_text("abs.ctr", dir.path() + "/frames/header.gif 0 0 -1 -1 0\n");
    EXPECT_EQ(0, flipset_assemble("abs.ctr", "abs.gif", "nowhere", &report)) << report.text;
}

// Many runs in one process give the same files every time: nothing is left
// over from one run to the next.
TEST(Api, AThousandRunsInOneProcess) {
    TempDir dir;
    lay_out_animation();
    ASSERT_EQ(0, mkdir("split", 0755));
    flipset_report report;
    ASSERT_EQ(0, flipset_assemble("anim.ctr", "first.gif", nullptr, &report));
    ASSERT_EQ(0, flipset_split("first.gif", "split", &report));
    const Bytes assembled = read_file("first.gif");
    const auto split = contents_of("split");
    for (int i = 0; i < 500; ++i) {
        ASSERT_EQ(0, flipset_assemble("anim.ctr", "again.gif", nullptr, &report)) << i;
        ASSERT_EQ(assembled, read_file("again.gif")) << i;
        // A failure in between must not leak into the next run.
        ASSERT_EQ(1, flipset_split("anim.ctr", "split", &report)) << i;
        ASSERT_EQ(0, flipset_split("again.gif", "split", &report)) << i;
        ASSERT_EQ(split, contents_of("split")) << i;
    }
    EXPECT_TRUE(temp_files_in().empty());
    EXPECT_TRUE(temp_files_in("split").empty());
}

// Four threads at once, each splitting and assembling its own animation in its
// own folder; each result must be what the command line makes of it alone.
TEST(Api, RunsOnSeveralThreadsDoNotInterfere) {
    TempDir dir;
    const std::vector<std::string> inputs = {"examples/bounce.gif", "tests/data/im-bar.gif",
                                             "tests/data/pillow.gif", "tests/data/gifsicle.gif"};
    std::vector<std::string> folders;
    for (std::size_t t = 0; t < inputs.size(); ++t) {
        std::string folder = dir.path() + "/t" + std::to_string(t);
        folders.push_back(folder);
        ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
        ASSERT_EQ(0, mkdir((folder + "/api").c_str(), 0755));
        ASSERT_EQ(0, mkdir((folder + "/tool").c_str(), 0755));
        write_file(folder + "/in.gif",
                   read_file(std::string(FLIPSET_SOURCE_DIR) + "/" + inputs[t]));
        ASSERT_EQ(0, chdir((folder + "/tool").c_str()));
        ASSERT_EQ(no_errors_report, run_flipset({"../in.gif"}).out) << inputs[t];
        ASSERT_EQ(no_errors_report, run_flipset({"_000_.ctr", "../tool.gif"}).out);
        ASSERT_EQ(0, chdir(dir.path().c_str()));
    }
    std::vector<int> failures(inputs.size(), 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < inputs.size(); ++t) {
        threads.emplace_back([&, t] {
            const std::string& folder = folders[t];
            const std::string api = folder + "/api";
            for (int round = 0; round < 50; ++round) {
                flipset_report report;
                if (flipset_split((folder + "/in.gif").c_str(), api.c_str(), &report) != 0 ||
                    flipset_assemble((api + "/_000_.ctr").c_str(), (folder + "/api.gif").c_str(),
                                     api.c_str(), &report) != 0 ||
                    read_file(folder + "/api.gif") != read_file(folder + "/tool.gif"))
                    ++failures[t];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (std::size_t t = 0; t < inputs.size(); ++t) {
        EXPECT_EQ(0, failures[t]) << inputs[t];
        EXPECT_EQ(contents_of(folders[t] + "/tool"), contents_of(folders[t] + "/api"));
    }
}

// Threads that write the same outputs at once, each run replacing what
// another has just moved into place: every run ends in "no errors", and
// what is left is one complete result, with no temporary file.
TEST(Api, RunsOnSeveralThreadsOntoTheSamePathsAllSucceed) {
    TempDir dir;
    lay_out_animation();
    ASSERT_EQ(0, mkdir("split", 0755));
    ASSERT_EQ(no_errors_report, run_flipset({"anim.ctr", "expected.gif"}).out);
    ASSERT_EQ(0, chdir("split"));
    ASSERT_EQ(no_errors_report, run_flipset({"../expected.gif"}).out);
    ASSERT_EQ(0, chdir(".."));
    const auto split = contents_of("split");
    constexpr std::size_t thread_count = 4;
    constexpr int rounds = 100;
    std::vector<std::string> assemble_reports(thread_count), split_reports(thread_count);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < thread_count; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < rounds; ++round) {
                flipset_report report;
                if (flipset_assemble("anim.ctr", "out.gif", nullptr, &report) != 0)
                    assemble_reports[t] += report.text;
                if (flipset_split("expected.gif", "split", &report) != 0)
                    split_reports[t] += report.text;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (std::size_t t = 0; t < thread_count; ++t) {
        EXPECT_EQ("", assemble_reports[t]) << "thread " << t;
        EXPECT_EQ("", split_reports[t]) << "thread " << t;
    }
    EXPECT_EQ(read_file("expected.gif"), read_file("out.gif"));
    EXPECT_EQ(split, contents_of("split"));
    EXPECT_TRUE(temp_files_in().empty());
}

// Runs `body` in a forked child and returns what it wrote to the pipe it was
// given, followed by how the child ended: "exit N" or "signal N".
template <typename Body>
std::string in_child(Body body) {
    int channel[2];
    if (pipe(channel) != 0)
        return "pipe failed";
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(channel[0]);
        body(channel[1]);
        _exit(0);
    }
    close(channel[1]);
    std::string said;
    char buffer[512];
    for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, static_cast<std::size_t>(got));
    close(channel[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return said + (WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status))
                                     : "signal " + std::to_string(WTERMSIG(status)));
}

void say(int channel, const std::string& text) {
    if (write(channel, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        _exit(3);
}

// What a thread's signals look like: its mask, what is pending, and the
// handlers of the signals that writing may raise.
std::string signal_picture() {
    sigset_t mask, pending;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    sigpending(&pending);
    std::string picture;
    for (int signal_number = 1; signal_number < 32; ++signal_number)
        picture += sigismember(&mask, signal_number) == 1 ? 'b' : '.';
    picture += ' ';
    for (int signal_number = 1; signal_number < 32; ++signal_number)
        picture += sigismember(&pending, signal_number) == 1 ? 'p' : '.';
    for (int signal_number : {SIGXFSZ, SIGPIPE}) {
        struct sigaction action;
        sigaction(signal_number, nullptr, &action);
        picture += action.sa_handler == SIG_DFL ? " default" : " other";
    }
    return picture;
}

// A caller with a file size limit, whose SIGXFSZ would end it: the write
// past the limit is reported as code 32, the temporary file goes, and the
// caller's signals are as they were, whether SIGXFSZ was blocked and pending
// before the call (it stays so) or not (the call's own is taken away).
TEST(Api, AFileSizeLimitIsAFailedWriteAndLeavesTheCallersSignalsAlone) {
    TempDir dir;
    lay_out_animation();
    ASSERT_EQ(no_errors_report, run_flipset({"anim.ctr", "expected.gif"}).out);
    const long limit = static_cast<long>(read_file("expected.gif").size()) / 2;
    for (bool pending_before : {false, true}) {
        SCOPED_TRACE(pending_before ? "SIGXFSZ blocked and pending before" : "SIGXFSZ as it comes");
        std::string said = in_child([&](int channel) {
            if (pending_before) {
                sigset_t size;
                sigemptyset(&size);
                sigaddset(&size, SIGXFSZ);
                pthread_sigmask(SIG_BLOCK, &size, nullptr);
                raise(SIGXFSZ);
            }
            rlimit small = {static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
            setrlimit(RLIMIT_FSIZE, &small);
            const std::string before = signal_picture();
            flipset_report report;
            int status = flipset_assemble("anim.ctr", "big-out.gif", nullptr, &report);
            say(channel,
                std::to_string(status) + " " + std::to_string(report.code) + "|" +
                    (signal_picture() == before ? "same" : before + " / " + signal_picture()) +
                    "|");
        });
        EXPECT_EQ("1 32|same|exit 0", said);
        EXPECT_FALSE(file_exists("big-out.gif"));
        EXPECT_TRUE(temp_files_in().empty());
    }
}

// A pipe whose reader has gone: SIGPIPE would end the caller; the write
// fails, is reported, and the caller's signals are as they were.
TEST(Api, APipeWithoutAReaderIsAFailedWriteAndLeavesTheCallersSignalsAlone) {
    TempDir dir;
    lay_out_animation();
    std::string said = in_child([&](int channel) {
        int ends[2];
        if (pipe(ends) != 0)
            _exit(4);
        close(ends[0]);
        const std::string output = "/dev/fd/" + std::to_string(ends[1]);
        const std::string before = signal_picture();
        flipset_report report;
        int status = flipset_assemble("anim.ctr", output.c_str(), nullptr, &report);
        say(channel, std::to_string(status) + " " + std::to_string(report.code) + "|" +
                         (signal_picture() == before ? "same" : before + " / " + signal_picture()) +
                         "|");
    });
    EXPECT_EQ("1 32|same|exit 0", said);
}

// A call that cannot get the memory for its run says so with a code of its
// own, not the 0 of "no errors".
TEST(Api, OutOfMemoryHasACodeOfItsOwn) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's allocator ends the process when memory runs out";
#endif
    TempDir dir;
    lay_out_animation();
    std::string said = in_child([&](int channel) {
        // Takes whatever the heap still has free, in pieces far smaller than
        // a run's state, which then finds no room anywhere. The lists are
        // made before memory runs short, so keeping a piece needs none.
        auto take_all = [](std::vector<void*>& taken) {
            for (void* piece; taken.size() < taken.capacity() &&
                              (piece = std::malloc(16 * 1024)) != nullptr;)
                taken.push_back(piece);
        };
        std::vector<void*> taken, taken_by_caller;
        taken.reserve(1 << 16);
        taken_by_caller.reserve(1 << 16);
        // A thread keeps the state of its last call for its next one, and
        // this process has made calls before: the call is made on a thread
        // that has made none, started before memory runs short and held
        // until it has. What it saw is put in words once memory is back.
        std::promise<void> memory_short;
        std::future<void> short_now = memory_short.get_future();
        int status = -1;
        flipset_report report = {};
        std::thread caller([&] {
            short_now.wait();
            // The thread may allocate from a heap of its own, where what
            // earlier threads freed went: that goes too.
            take_all(taken_by_caller);
            status = flipset_assemble("anim.ctr", "out.gif", nullptr, &report);
        });
        // The address space as it is now, and less than a run's state more.
        std::ifstream statm("/proc/self/statm");
        unsigned long pages = 0;
        statm >> pages;
        const rlim_t now = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
        rlimit tight = {now + 64 * 1024, now + 64 * 1024};
        setrlimit(RLIMIT_AS, &tight);
        take_all(taken);
        memory_short.set_value();
        caller.join();
        for (auto* pieces : {&taken, &taken_by_caller})
            for (void* piece : *pieces)
                std::free(piece);
        say(channel, std::to_string(status) + " " + std::to_string(report.code) + " " +
                         std::to_string(report.line) + report.text + "|");
    });
    EXPECT_EQ("1 36 1" + failure_report(1, 36, "not enough memory") + "|exit 0", said);
    EXPECT_EQ(36, FLIPSET_OUT_OF_MEMORY);
    EXPECT_FALSE(file_exists("out.gif"));
}

}  // namespace
