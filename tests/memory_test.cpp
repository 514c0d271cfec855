// Runs in memory: the same files and reports as runs on files, byte for byte,
// on real and damaged inputs; names that reach only the caller's files; and
// the control file as records.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "flipset.h"
#include "gtest/gtest.h"
#include "support/test_run.h"

namespace {

using Files = std::map<std::string, Bytes>;

// Owns a flipset_files for the length of a test.
struct FileSet {
    // Starts null, so the destructor still has a value to pass if flipset_files_new fails;
    // flipset_files_free is called with null directly elsewhere in these tests.
    flipset_files* set = nullptr;
    // EXPECT rather than ASSERT: a failed creation is recorded and the test goes on with `set`
    // left as the call left it.
    FileSet() {
        EXPECT_EQ(0, flipset_files_new(&set, nullptr));
    }
    // Delegates to the default constructor first, so `set` exists before any add. The std::map
    // yields names in sorted order, so the set's index order is alphabetical, not the order the
    // caller wrote the list in.
    explicit FileSet(const Files& files) : FileSet() {
        for (const auto& [name, bytes] : files)
            EXPECT_EQ(0, flipset_files_add(set, name.c_str(), bytes.data(), bytes.size(), nullptr,
                                           nullptr));
    }
    // Frees the set together with every file it holds. The test's pointers into it, such as those
    // from flipset_files_data, end here.
    ~FileSet() {
        flipset_files_free(set);
    }
    // Copying is removed because two FileSets would each free the same set.
    FileSet(const FileSet&) = delete;
    FileSet& operator=(const FileSet&) = delete;
    // Reads indices 0 to count-1 into a map keyed by name. Comparisons with folder_contents or
    // another split therefore ignore the set's own order and compare only names and bytes.
    Files contents() const {
        Files files;
        for (std::size_t i = 0; i < flipset_files_count(set); ++i) {
            std::size_t size = 0;
            const unsigned char* data = flipset_files_data(set, i, &size);
            files[flipset_files_name(set, i)] = Bytes(data, data + size);
        }
        return files;
    }
};

// Empties `folder`, making it when it is not there.
void clear_folder(const std::string& folder) {
    // The return value is ignored, so a folder that already exists is simply reused and then
    // emptied entry by entry.
    mkdir(folder.c_str(), 0700);
    for (const std::string& name : folder_entries(folder))
        std::remove((folder + "/" + name).c_str());
}

// Keyed by entry name, like FileSet::contents, so a split on disk and one in memory compare
// directly with ==.
Files folder_contents(const std::string& folder) {
    Files files;
    for (const std::string& name : folder_entries(folder))
        files[name] = read_file(folder + "/" + name);
    return files;
}

std::string report_of(const flipset_report& report) {
    return std::to_string(report.status) + "/" + std::to_string(report.code) + "/" +
           std::to_string(report.line) + report.text;
}

struct SplitResult {
    std::string report;
    Files files;
};

// A split through the file call, into a fresh folder "out" of the current one.
SplitResult split_on_files(const Bytes& gif) {
    // The input is written beside the output folder, not inside it, so folder_contents("out") sees
    // only what the split wrote.
    write_file("input.gif", gif);
    // Emptied first, so a file left by an earlier input cannot pass for one this split made.
    clear_folder("out");
    flipset_report report;
    // The return status is not read here; report_of carries the status into the compared string.
    flipset_split("input.gif", "out", &report);
    return {report_of(report), folder_contents("out")};
}

// The optional out-parameter gets -2 when no animation came back. That keeps it apart from -1,
// which the loop-count test expects when the input has no loop extension.
SplitResult split_in_memory(const Bytes& gif, long* loop_count = nullptr) {
    FileSet out;
    flipset_report report;
    flipset_animation* animation = nullptr;
    flipset_split_memory(gif.data(), gif.size(), nullptr, out.set, &animation, &report);
    if (loop_count != nullptr)
        *loop_count = animation == nullptr ? -2 : flipset_get(animation, 0, FLIPSET_LOOPCOUNT);
    flipset_animation_free(animation);
    // Reads the set before `out` goes out of scope and frees it at the end of this statement.
    return {report_of(report), out.contents()};
}

// `made` is kept apart from `gif`, so "no output" and "an empty output" are told apart when the
// two modes are compared.
struct AssembleResult {
    std::string report;
    bool made = false;
    Bytes gif;
};

AssembleResult assemble_on_files(const std::string& control, const Files& files) {
    // A fresh "in" folder, passed as the third argument below, holds exactly the given files. The
    // on-disk run can then resolve the same names as the in-memory set.
    clear_folder("in");
    for (const auto& [name, bytes] : files)
        write_file("in/" + name, bytes);
    write_text("control.ctr", control);
    // Removed first, so `made` reflects only this run: a failed run leaves no out.gif instead of a
    // stale one.
    std::remove("out.gif");
    flipset_report report;
    flipset_assemble("control.ctr", "out.gif", "in", &report);
    AssembleResult result{report_of(report), file_exists("out.gif"), {}};
    if (result.made)
        result.gif = read_file("out.gif");
    return result;
}

// The in-memory twin of assemble_on_files: the same files go into a FileSet, and the output
// pointer stays null unless a GIF is made.
AssembleResult assemble_in_memory(const std::string& control, const Files& files) {
    FileSet in(files);
    unsigned char* gif = nullptr;
    std::size_t size = 0;
    flipset_report report;
    flipset_assemble_memory(control.data(), control.size(), in.set, nullptr, &gif, &size, &report);
    // `made` follows the pointer, not the size, matching file_exists on the disk side.
    AssembleResult result{report_of(report), gif != nullptr, {}};
    if (gif != nullptr)
        result.gif.assign(gif, gif + size);
    // Called whether or not a GIF was made, so it receives null on every failed run.
    flipset_free(gif);
    return result;
}

// Splits `gif` both ways, then assembles what the split left both ways, and
// also assembles `gif` as a header GIF and as a frame GIF.
void expect_same_both_ways(const Bytes& gif) {
    // Both splits must agree on the report and on every file. The ASSERTs stop this helper before
    // the assemblies below run on inputs that already differ.
    SplitResult on_files = split_on_files(gif);
    SplitResult in_memory = split_in_memory(gif);
    ASSERT_EQ(on_files.report, in_memory.report);
    ASSERT_EQ(on_files.files, in_memory.files);

    std::vector<std::pair<std::string, Files>> assemblies;
    // Damaged inputs may leave no control file; its presence is checked on on_files, which equals
    // in_memory by now. Without it, only the two fixed assemblies run.
    if (on_files.files.count("_000_.ctr") != 0) {
        const Bytes& control = on_files.files["_000_.ctr"];
        assemblies.emplace_back(std::string(control.begin(), control.end()), on_files.files);
    }
    // The input goes in under "cut.gif", next to a small valid 2x1 frame, so it can be named from
    // the fixed controls below.
    const Files with_gif = {{"cut.gif", gif}, {"frame.gif", single_image_gif(2, 1, 2, {0, 1})}};
    // The input as header record: five numbers (SIZEX SIZEY BACKGROUND RATIO LOOPCOUNT = 0 0 -1 -1
    // 0), then one frame of seven numbers (POSX POSY LOCALCOLOR DISPOSAL INPUT DELAY TRANSPAR = 0
    // 0 1 0 0 5 -1).
    assemblies.emplace_back("cut.gif 0 0 -1 -1 0\nframe.gif 0 0 1 0 0 5 -1\n", with_gif);
    // The input as a frame instead: the valid GIF is the header with loop count 3, and cut.gif is
    // placed at (1,1) with LOCALCOLOR 1 and DISPOSAL 2.
    assemblies.emplace_back("frame.gif 0 0 -1 -1 3\ncut.gif 1 1 1 2 0 5 -1\n", with_gif);
    // For each assembly, the report, whether a GIF came out, and its bytes must all match between
    // disk and memory.
    for (const auto& [control, files] : assemblies) {
        AssembleResult files_result = assemble_on_files(control, files);
        AssembleResult memory_result = assemble_in_memory(control, files);
        ASSERT_EQ(files_result.report, memory_result.report) << control;
        ASSERT_EQ(files_result.made, memory_result.made) << control;
        ASSERT_EQ(files_result.gif, memory_result.gif) << control;
    }
}

// One generated animation plus files read from the source tree, paired with a name for
// SCOPED_TRACE. The order is fixed, which DamagedInputs relies on when it picks fixtures by round.
std::vector<std::pair<std::string, Bytes>> fixtures() {
    std::vector<std::pair<std::string, Bytes>> all = {{"varied", varied_animation()}};
    for (const char* name :
         {"gifsicle.gif", "im-bar.gif", "im-dot.gif", "im-gradient.gif", "pillow.gif"})
        all.emplace_back(name, read_file(std::string(FLIPSET_SOURCE_DIR) + "/tests/data/" + name));
    all.emplace_back("bounce.gif",
                     read_file(std::string(FLIPSET_SOURCE_DIR) + "/examples/bounce.gif"));
    return all;
}

TEST(MemoryRuns, FixturesGiveTheSameFilesAndReportsAsFileRuns) {
    // One temporary folder for all fixtures: the helpers reuse fixed names, and each run
    // overwrites or clears what the one before left.
    TempDir dir;
    for (const auto& [name, gif] : fixtures()) {
        SCOPED_TRACE(name);
        expect_same_both_ways(gif);
    }
}

TEST(MemoryRuns, TheCommandLineAgreesOnTheFixtures) {
    TempDir dir;
    for (const auto& [name, gif] : fixtures()) {
        SCOPED_TRACE(name);
        write_file("tool-input.gif", gif);
        // The binary writes its files into the current folder, so it runs inside "tool" and reads
        // its input through "../".
        clear_folder("tool");
        ASSERT_EQ(0, chdir("tool"));
        RunResult tool = run_flipset({"../tool-input.gif"});
        ASSERT_EQ(0, chdir(".."));
        SplitResult in_memory = split_in_memory(gif);
        Files tool_files = folder_contents("tool");
        EXPECT_EQ(tool_files, in_memory.files);
        // Only success is compared, since the binary's output text differs from the report string
        // built by report_of.
        EXPECT_EQ(tool.status == 0, in_memory.report.rfind("0/0/", 0) == 0) << tool.out;

        const Bytes& control = tool_files["_000_.ctr"];
        ASSERT_EQ(0, chdir("tool"));
        // The output goes to ../tool.gif, outside "tool", so it cannot mix with the split's files,
        // which were already read into tool_files.
        RunResult assembled = run_flipset({"_000_.ctr", "../tool.gif"});
        ASSERT_EQ(0, chdir(".."));
        AssembleResult memory =
            assemble_in_memory(std::string(control.begin(), control.end()), tool_files);
        EXPECT_EQ(0, assembled.status) << assembled.out;
        EXPECT_EQ(read_file("tool.gif"), memory.gif);
    }
}

// Every length from 0 up to and including the full size, so the empty input and the whole file are
// both covered.
TEST(MemoryRuns, EveryPrefixGivesTheSameFilesAndReportsAsFileRuns) {
    TempDir dir;
    for (const Bytes& animation : {varied_animation(), read_file(std::string(FLIPSET_SOURCE_DIR) +
                                                                 "/examples/bounce.gif")}) {
        for (std::size_t length = 0; length <= animation.size(); ++length) {
            SCOPED_TRACE("prefix of " + std::to_string(length) + " bytes");
            expect_same_both_ways(prefix(animation, length));
            // An ASSERT inside the helper returns only from the helper. This stops the loop at the
            // first mismatch instead of repeating it for thousands of prefixes.
            if (HasFatalFailure())
                return;
        }
    }
}

TEST(MemoryRuns, DamagedInputsGiveTheSameFilesAndReportsAsFileRuns) {
    TempDir dir;
    // A fixed seed makes every round the same damage on each run, so a failing round number can be
    // reproduced.
    std::mt19937 random(20261212);
    std::vector<std::pair<std::string, Bytes>> all = fixtures();
    for (int round = 0; round < 600; ++round) {
        // Fixtures are taken in turn: with 7 fixtures, round 9 takes fixture 2.
        Bytes gif = all[static_cast<std::size_t>(round) % all.size()].second;
        // A few bytes changed, and sometimes the end cut off or bytes added.
        std::uniform_int_distribution<std::size_t> at(0, gif.size() - 1);
        // One to four bytes are changed: round 6 changes 6 % 4 + 1 = 3 bytes.
        for (int change = 0; change < 1 + round % 4; ++change)
            gif[at(random)] = static_cast<unsigned char>(random());
        // Every fifth round cuts the file to a random length below its size; round 35 is also a
        // multiple of 7, so it is both cut and extended.
        if (round % 5 == 0)
            gif.resize(at(random));
        // `at` still spans the original size after a cut. Taking the result modulo size+1 keeps
        // the insertion point within the file or at its very end.
        if (round % 7 == 0)
            gif.insert(gif.begin() + static_cast<long>(at(random) % (gif.size() + 1)), 3,
                       static_cast<unsigned char>(random()));
        SCOPED_TRACE("round " + std::to_string(round));
        expect_same_both_ways(gif);
        if (HasFatalFailure())
            return;
    }
}

TEST(MemoryRuns, ControlFileNamesReachOnlyTheGivenFiles) {
    TempDir dir;
    // The same names exist on disk, where a run on files would find them.
    write_file("header.gif", single_image_gif(2, 1, 2, {0, 1}));
    // Names resolve only against this set, by exact text. The absolute paths, "./frames/one.gif",
    // the bare folder "frames" and "frames/../header.gif" all fail, although on disk each would
    // reach a file.
    const Files given = {{"header.gif", single_image_gif(2, 1, 2, {0, 1})},
                         {"frames/one.gif", single_image_gif(2, 1, 2, {1, 0})}};
    const struct {
        const char* control;
        int code, line;
    } cases[] = {
        {"/dev/tty 0 0 -1 -1 0\n", 5, 1},
        {"/dev/stdin 0 0 -1 -1 0\n", 5, 1},
        {"/proc/self/environ 0 0 -1 -1 0\n", 5, 1},
        {"header.gif 0 0 -1 -1 0\n/etc/passwd 0 0 0 0 0 5 -1\n", 10, 3},
        {"header.gif 0 0 -1 -1 0\n./frames/one.gif 0 0 0 0 0 5 -1\n", 10, 3},
        {"header.gif 0 0 -1 -1 0\nframes 0 0 0 0 0 5 -1\n", 10, 3},
        {"header.gif 0 0 -1 -1 0\nframes/../header.gif 0 0 0 0 0 5 -1\n", 10, 3},
        // A control byte ends a name, so the run's own input is out of reach.
        {"header.gif 0 0 -1 -1 0\n\x01input 0 0 0 0 0 5 -1\n", 10, 3},
    };
    // Each case must make no GIF and give a report equal to status 1 with the listed code and
    // line, followed by the standard "can't open input file" text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        AssembleResult result = assemble_in_memory(c.control, given);
        EXPECT_FALSE(result.made);
        EXPECT_EQ("1/" + std::to_string(c.code) + "/" + std::to_string(c.line) +
                      failure_report(c.line, c.code, "can't open input file"),
                  result.report);
    }
    // The exact set name "frames/one.gif", slash included, is found, and the run succeeds.
    AssembleResult found =
        assemble_in_memory("header.gif 0 0 -1 -1 0\nframes/one.gif 0 0 0 0 0 5 -1\n", given);
    EXPECT_EQ("0/0/3" + no_errors_report, found.report);
}

TEST(MemoryRuns, ASplitHandsBackTheInputsOwnLoopCount) {
    const Bytes image = concat({image_descriptor(0, 0, 2, 1, 0), image_data({0, 1})});
    // Builds an application extension: introducer 0x21 0xFF, a block of 11 bytes holding the
    // identifier, then a 3-byte sub-block of 0x01 and the count, then the terminator. The
    // identifier must be exactly 11 characters for the layout to hold.
    auto looping = [](const char* id, int count) {
        return concat({{0x21, 0xFF, 0x0B}, text_bytes(id), {0x03, 0x01}, word(count), {0x00}});
    };
    // A 2x1 screen with a two-entry global table, shared by every case before its extensions and
    // image.
    const Bytes start = concat({screen(2, 1, 0x80), color_table_of(2)});
    const struct {
        const char* name;
        Bytes gif;
        int loop_count;
    } cases[] = {
        {"none", concat({start, image, {gif_trailer}}), -1},
        {"forever", concat({start, looping("NETSCAPE2.0", 0), image, {gif_trailer}}), 0},
        {"three times", concat({start, looping("NETSCAPE2.0", 3), image, {gif_trailer}}), 3},
        {"largest", concat({start, looping("ANIMEXTS1.0", 65535), image, {gif_trailer}}), 65535},
        {"after the image", concat({start, image, looping("NETSCAPE2.0", 7), {gif_trailer}}), 7},
        {"the first of two",
         concat(
             {start, looping("NETSCAPE2.0", 2), looping("NETSCAPE2.0", 9), image, {gif_trailer}}),
         2},
        {"another application", concat({start, looping("XMPDataXMP\x01", 3), image, {gif_trailer}}),
         -1},
        {"a comment", concat({start, extension(0xFE, {0x01, 0x05, 0x00}), image, {gif_trailer}}),
         -1},
    };
    // The cases show that a loop extension after the image still counts, that ANIMEXTS1.0 is read
    // like NETSCAPE2.0, that the first of two wins, and that other applications or comments leave
    // -1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Preset to -2, the value split_in_memory writes when no animation came back, so a failed
        // split cannot pass for any expected count.
        long loop_count = -2;
        SplitResult result = split_in_memory(c.gif, &loop_count);
        EXPECT_EQ(0u, result.report.rfind("0/0/", 0)) << result.report;
        EXPECT_EQ(c.loop_count, loop_count);
        // The control file lists 0 whatever the input had.
        std::string control(result.files["_000_.ctr"].begin(), result.files["_000_.ctr"].end());
        // The search includes the column spacing, so this checks the exact fixed-width header line
        // as well as the 0.
        EXPECT_NE(std::string::npos,
                  control.find("_000_.gif       2       1       0       0       0\n"))
            << control;
    }
}

TEST(MemoryFiles, AddReplacesAndListsInOrder) {
    FileSet files;
    ASSERT_NE(nullptr, files.set);
    // Insertion order fixes the indices: "b" is 0, "a" is 1, "c" is 2. Re-adding "b" below
    // replaces its bytes but keeps index 0.
    EXPECT_EQ(0, flipset_files_add(files.set, "b", "one", 3, nullptr, nullptr));
    // A null pointer with size 0 makes an empty file rather than a failure.
    EXPECT_EQ(0, flipset_files_add(files.set, "a", nullptr, 0, nullptr, nullptr));
    unsigned char* filled = nullptr;
    // With no source bytes and a size of 4, the set hands back a zero-filled buffer of that size
    // through `filled`, which the caller then writes.
    ASSERT_EQ(0, flipset_files_add(files.set, "c", nullptr, 4, &filled, nullptr));
    ASSERT_NE(nullptr, filled);
    EXPECT_EQ(Bytes(4, 0), Bytes(filled, filled + 4));
    std::memcpy(filled, "fill", 4);
    EXPECT_EQ(0, flipset_files_add(files.set, "b", "two!", 4, nullptr, nullptr));
    ASSERT_EQ(3u, flipset_files_count(files.set));
    EXPECT_STREQ("b", flipset_files_name(files.set, 0));
    EXPECT_STREQ("a", flipset_files_name(files.set, 1));
    EXPECT_EQ(1u, flipset_files_find(files.set, "a"));
    // A missing name gives the largest size_t (-1 cast), not an index.
    EXPECT_EQ(static_cast<std::size_t>(-1), flipset_files_find(files.set, "d"));
    EXPECT_EQ((Files{{"a", {}}, {"b", text_bytes("two!")}, {"c", text_bytes("fill")}}),
              files.contents());
    // Preset to 99 to show that an out-of-range index resets the size to 0 as well as returning
    // null.
    std::size_t size = 99;
    EXPECT_EQ(nullptr, flipset_files_data(files.set, 3, &size));
    EXPECT_EQ(0u, size);
    EXPECT_EQ(nullptr, flipset_files_name(files.set, 3));
    flipset_report report;
    // A null name fails with status 1 and FLIPSET_E_EDIT; a null set fails too, and the count of a
    // null set is 0.
    EXPECT_EQ(1, flipset_files_add(files.set, nullptr, "x", 1, nullptr, &report));
    EXPECT_EQ(FLIPSET_E_EDIT, report.code);
    EXPECT_EQ(1, flipset_files_add(nullptr, "x", "x", 1, nullptr, nullptr));
    EXPECT_EQ(0u, flipset_files_count(nullptr));
    // Bytes the caller made with flipset_alloc join the set without a copy.
    auto* own = static_cast<unsigned char*>(flipset_alloc(3));
    std::memcpy(own, "own", 3);
    ASSERT_EQ(0, flipset_files_adopt(files.set, "d", own, 3, nullptr));
    // Pointer equality proves the adopted buffer itself is stored.
    EXPECT_EQ(own, flipset_files_data(files.set, flipset_files_find(files.set, "d"), &size));
    flipset_files_free(nullptr);
}

// A split's files are written into a few large blocks of the set. A GIF
// of many one-pixel frames and a full global table splits into some forty
// times its size, so its files outgrow block after block and some straddle
// a block's end; splitting into a set that holds files already replaces
// some of them. Every file must still be what the split on files gives.
TEST(MemoryFiles, SplitsIntoBlocksKeepEveryFileAsOnFiles) {
    TempDir dir;
    // A 4x4 screen with flags 0xF7 and a 256-entry table. 400 one-pixel frames follow, at x =
    // frame % 4 with pixel value frame % 256 and an 8-bit code size.
    Bytes tiny = concat({screen(4, 4, 0xF7), color_table_of(256)});
    for (int frame = 0; frame < 400; ++frame)
        tiny = concat({tiny, graphic_control(0, 2, 0), image_descriptor(frame % 4, 0, 1, 1, 0),
                       image_data({frame % 256}, 8)});
    tiny.push_back(gif_trailer);
    const Bytes varied = varied_animation();
    const SplitResult tiny_files = split_on_files(tiny);
    const SplitResult varied_files = split_on_files(varied);
    // 401 GIFs, _000_ through _400_, plus the one control file.
    ASSERT_EQ(401u + 1u, tiny_files.files.size());
    std::size_t split_bytes = 0;
    for (const auto& [name, bytes] : tiny_files.files)
        split_bytes += bytes.size();
    // A lower bound of twenty times the input, half the factor the comment above gives, so the
    // check does not hinge on exact sizes.
    ASSERT_GT(split_bytes, tiny.size() * 20);

    FileSet set;
    flipset_report report;
    ASSERT_EQ(0, flipset_split_memory(tiny.data(), tiny.size(), nullptr, set.set, nullptr,
                                      &report));
    EXPECT_EQ(tiny_files.files, set.contents());
    // A file's bytes stay where they are while other files come and go.
    std::size_t size = 0;
    // The bytes are copied now, so the check further down compares content after the set has been
    // split into twice and added to once.
    const unsigned char* last = flipset_files_data(set.set, flipset_files_find(set.set, "_400_.gif"), &size);
    const Bytes last_bytes(last, last + size);

    // Again into the same set: every file is replaced by its equal.
    ASSERT_EQ(0, flipset_split_memory(tiny.data(), tiny.size(), nullptr, set.set, nullptr,
                                      &report));
    EXPECT_EQ(tiny_files.files, set.contents());
    // A smaller animation over it: its files replace theirs, the rest stay.
    ASSERT_EQ(0, flipset_split_memory(varied.data(), varied.size(), nullptr, set.set, nullptr,
                                      &report));
    Files expected = tiny_files.files;
    for (const auto& [name, bytes] : varied_files.files)
        expected[name] = bytes;
    EXPECT_EQ(expected, set.contents());
    EXPECT_EQ(0, flipset_files_add(set.set, "other.gif", tiny.data(), tiny.size(), nullptr, nullptr));
    const unsigned char* still = flipset_files_data(set.set, flipset_files_find(set.set, "_400_.gif"), &size);
    EXPECT_EQ(last_bytes, Bytes(still, still + size));
    // A file of the set split into the set itself.
    std::size_t index = flipset_files_find(set.set, "other.gif");
    const unsigned char* own = flipset_files_data(set.set, index, &size);
    // `own` points into the set while the split writes into that same set. The outcome must still
    // be tiny's files, with other.gif unchanged and every name the varied split replaced put back.
    ASSERT_EQ(0, flipset_split_memory(own, size, nullptr, set.set, nullptr, &report));
    expected = tiny_files.files;
    expected["other.gif"] = tiny;
    EXPECT_EQ(expected, set.contents());
}

TEST(MemoryFiles, ManyNamesTakeTimeInProportion) {
    // 200,000 names; a set that searched its names one by one would take
    // minutes here, so this ends in a second or two when the index works.
    FileSet files;
    // Each add must find any existing file of that name before appending. The test ends quickly
    // only if that lookup does not scan every earlier name.
    for (int i = 0; i < 200000; ++i) {
        std::string name = "_" + std::to_string(i) + "_.gif";
        ASSERT_EQ(0, flipset_files_add(files.set, name.c_str(), "x", 1, nullptr, nullptr));
    }
    EXPECT_EQ(200000u, flipset_files_count(files.set));
    // Indices follow the order of addition, so the 123457th name added is at index 123456.
    EXPECT_EQ(123456u, flipset_files_find(files.set, "_123456_.gif"));
}

TEST(MemoryFiles, LentBytesAreReadWhereTheyAreAndNeverFreed) {
    // `split` is declared before `lent` and so outlives it; the set borrows the map's vectors and
    // must not outlast them.
    SplitResult split =
        split_in_memory(read_file(std::string(FLIPSET_SOURCE_DIR) + "/examples/bounce.gif"));
    ASSERT_EQ(0u, split.report.rfind("0/0/", 0)) << split.report;
    const Bytes& control_bytes = split.files["_000_.ctr"];
    std::string control(control_bytes.begin(), control_bytes.end());
    AssembleResult copied = assemble_in_memory(control, split.files);
    ASSERT_TRUE(copied.made) << copied.report;

    FileSet lent;
    for (const auto& [name, bytes] : split.files)
        ASSERT_EQ(0, flipset_files_lend(lent.set, name.c_str(), bytes.data(), bytes.size(),
                                        nullptr));
    for (std::size_t i = 0; i < flipset_files_count(lent.set); ++i) {
        std::size_t size = 0;
        const unsigned char* data = flipset_files_data(lent.set, i, &size);
        // Pointer equality: a lent file is read in the caller's buffer, not copied.
        EXPECT_EQ(split.files[flipset_files_name(lent.set, i)].data(), data);
    }
    unsigned char* gif = nullptr;
    std::size_t size = 0;
    flipset_report report;
    ASSERT_EQ(0, flipset_assemble_memory(control.data(), control.size(), lent.set, nullptr, &gif,
                                         &size, &report));
    EXPECT_EQ(copied.gif, Bytes(gif, gif + size));
    flipset_free(gif);

    // Replacing a lent file by a copy and a copy by a lent one frees only
    // what the set owns (the sanitizers' build tells).
    Bytes mine = text_bytes("mine");
    ASSERT_EQ(0, flipset_files_add(lent.set, "_001_.gif", "copy", 4, nullptr, nullptr));
    ASSERT_EQ(0, flipset_files_lend(lent.set, "_001_.gif", mine.data(), mine.size(), nullptr));
    // Lending null with size 0 makes an empty file; null with size 1 fails with FLIPSET_E_EDIT.
    ASSERT_EQ(0, flipset_files_lend(lent.set, "empty", nullptr, 0, nullptr));
    EXPECT_EQ((Bytes{}), lent.contents()["empty"]);
    EXPECT_EQ(mine, lent.contents()["_001_.gif"]);
    EXPECT_EQ(1, flipset_files_lend(lent.set, "x", nullptr, 1, &report));
    EXPECT_EQ(FLIPSET_E_EDIT, report.code);
    EXPECT_EQ(1, flipset_files_lend(lent.set, nullptr, "x", 1, nullptr));
    EXPECT_EQ(1, flipset_files_lend(nullptr, "x", "x", 1, nullptr));
}

TEST(MemoryRuns, MissingArgumentsGiveTheUsage) {
    flipset_report report;
    // Status 2 when a needed argument is null: here the output set.
    EXPECT_EQ(2, flipset_split_memory("GIF", 3, nullptr, nullptr, nullptr, &report));
    // Preset to a non-null value so the check below shows a usage failure clears the output
    // pointer.
    unsigned char* gif = reinterpret_cast<unsigned char*>(1);
    std::size_t size = 0;
    EXPECT_EQ(2, flipset_assemble_memory("", 0, nullptr, nullptr, &gif, nullptr, &report));
    EXPECT_EQ(nullptr, gif);
    // A null report is accepted; the status alone still says 2.
    EXPECT_EQ(2, flipset_split_memory("GIF", 3, nullptr, nullptr, nullptr, nullptr));
    // No control text and no files: the header GIF's empty name is not there.
    EXPECT_EQ(1, flipset_assemble_memory(nullptr, 0, nullptr, nullptr, &gif, &size, &report));
    EXPECT_EQ(5, report.code);
}

// Parses `text`, expecting success.
flipset_animation* parsed(const std::string& text) {
    flipset_animation* animation = nullptr;
    flipset_report report;
    EXPECT_EQ(0, flipset_parse(text.data(), text.size(), &animation, &report)) << report.text;
    return animation;
}

// Checks that the text is zero-terminated at `size`, that is, that size excludes the terminator. A
// null text gives an empty string.
std::string formatted(const flipset_animation* animation) {
    char* text = nullptr;
    std::size_t size = 0;
    flipset_report report;
    EXPECT_EQ(0, flipset_format(animation, &text, &size, &report)) << report.text;
    std::string result(text == nullptr ? "" : text, size);
    EXPECT_EQ(size, text == nullptr ? 0 : std::strlen(text));
    flipset_free(text);
    return result;
}

// Reads the listed fields of one record in the given order, for comparison with a vector of
// expected numbers.
std::vector<long> fields_of(const flipset_animation* animation, std::size_t record,
                            std::initializer_list<flipset_field> fields) {
    std::vector<long> values;
    for (flipset_field field : fields)
        values.push_back(flipset_get(animation, record, field));
    return values;
}

// Listed in the order of the numbers after the name: five on the header record, seven on each
// frame record.
const std::initializer_list<flipset_field> header_fields = {
    FLIPSET_SIZEX, FLIPSET_SIZEY, FLIPSET_BACKGROUND, FLIPSET_RATIO, FLIPSET_LOOPCOUNT};
const std::initializer_list<flipset_field> frame_fields = {
    FLIPSET_POSX,  FLIPSET_POSY,  FLIPSET_LOCALCOLOR, FLIPSET_DISPOSAL,
    FLIPSET_INPUT, FLIPSET_DELAY, FLIPSET_TRANSPAR};

TEST(Records, ReadTheNumbersAsTheAssemblerDoes) {
    flipset_animation* animation = parsed(
        "; a comment\nhead.gif 10 -5 3 0 4294967299 ; wraps to 3\r\n\n"
        "f1.gif 1 2 1 2 1 600 -1\nf2.gif\n-3 4\n0 3 0 70000 255 ;\nlast.gif");
    ASSERT_NE(nullptr, animation);
    EXPECT_STREQ("head.gif", flipset_get_name(animation, 0));
    EXPECT_EQ(2, flipset_get(animation, 0, FLIPSET_LINE));
    EXPECT_EQ((std::vector<long>{10, -5, 3, 0, 3}), fields_of(animation, 0, header_fields));
    // A name with nothing behind it up to the end is no record, as in the assembler.
    ASSERT_EQ(2u, flipset_frame_count(animation));
    EXPECT_STREQ("f2.gif", flipset_get_name(animation, 2));
    EXPECT_EQ(5, flipset_get(animation, 2, FLIPSET_LINE));
    // 70000 is kept as written, not limited to 16 bits, when the text is read.
    EXPECT_EQ((std::vector<long>{-3, 4, 0, 3, 0, 70000, 255}), fields_of(animation, 2, frame_fields));
    // A text knows nothing of the frames' pictures.
    EXPECT_EQ(-1, flipset_get(animation, 2, FLIPSET_WIDTH));
    EXPECT_EQ(nullptr, flipset_get_name(animation, 3));
    flipset_animation_free(animation);
    // The loop count is what the assembler writes of it: -1 is 65535 times,
    // not "play once", which no control text can say.
    animation = parsed("h.gif 0 0 0 0 -1\n");
    ASSERT_NE(nullptr, animation);
    EXPECT_EQ(65535, flipset_get(animation, 0, FLIPSET_LOOPCOUNT));
    flipset_animation_free(animation);
}

// A GIF that ends within a size gives no size: it is unknown (-1), never a
// number made of the missing bytes.
TEST(Records, FactsOfAGifThatEndsEarlyAreUnknown) {
    // 6 signature bytes, 7 of screen descriptor and 6 for the two-entry table put the image
    // descriptor at 19. A further 6 bytes end after the first byte of the image's width.
    const Bytes whole = concat({screen(3, 2, 0x80), color_table_of(2),
                                image_descriptor(0, 0, 3, 2, 0), image_data({0, 1, 0, 1, 0, 1}),
                                {gif_trailer}});
    flipset_files* files = nullptr;
    ASSERT_EQ(FLIPSET_OK, flipset_files_new(&files, nullptr));
    const struct {
        const char* name;
        Bytes bytes;
    } gifs[] = {{"screen-cut.gif", prefix(whole, 7)},  // within the screen's width
                {"image-cut.gif", prefix(whole, 6 + 7 + 6 + 6)},  // within the image's width
                {"whole.gif", whole}};
    for (const auto& gif : gifs)
        ASSERT_EQ(FLIPSET_OK, flipset_files_add(files, gif.name, gif.bytes.data(),
                                                gif.bytes.size(), nullptr, nullptr));
    // A name the set lacks, and one named by frames one after another, which
    // is read once: each frame still gets the facts of its own GIF.
    flipset_animation* animation = parsed(
        "screen-cut.gif 0 0 0 0 0\nimage-cut.gif 0 0 0 0 0 5 -1\nwhole.gif 0 0 0 0 0 5 -1\n"
        "whole.gif 0 0 0 0 0 5 -1\nmissing.gif 0 0 0 0 0 5 -1\nwhole.gif 0 0 0 0 0 5 -1\n"
        "image-cut.gif 0 0 0 0 0 5 -1\n");
    ASSERT_NE(nullptr, animation);
    // Facts are looked up by each record's name in the set; a name the set lacks leaves its facts
    // unknown.
    ASSERT_EQ(FLIPSET_OK, flipset_facts(animation, files, nullptr));
    EXPECT_EQ(-1, flipset_get(animation, 0, FLIPSET_SCREEN_WIDTH));
    EXPECT_EQ(-1, flipset_get(animation, 0, FLIPSET_SCREEN_HEIGHT));
    // Frames 1 to 6 in order: image-cut, whole, whole, missing, whole, image-cut. Only the whole
    // GIF gives 3x2.
    const long sizes[][2] = {{-1, -1}, {3, 2}, {3, 2}, {-1, -1}, {3, 2}, {-1, -1}};
    for (std::size_t frame = 1; frame <= 6; ++frame) {
        EXPECT_EQ(sizes[frame - 1][0], flipset_get(animation, frame, FLIPSET_WIDTH)) << frame;
        EXPECT_EQ(sizes[frame - 1][1], flipset_get(animation, frame, FLIPSET_HEIGHT)) << frame;
        // OWN_COLORS is 0 where the size is known, since whole.gif has no local table, and -1
        // where it is not.
        EXPECT_EQ(sizes[frame - 1][0] < 0 ? -1 : 0,
                  flipset_get(animation, frame, FLIPSET_OWN_COLORS))
            << frame;
    }
    flipset_animation_free(animation);
    flipset_files_free(files);
}

TEST(Records, FailuresAreTheAssemblersReports) {
    TempDir dir;
    const Files files = {{"header.gif", single_image_gif(2, 1, 2, {0, 1})},
                         {"one.gif", single_image_gif(2, 1, 2, {1, 0})}};
    // A signed number, a frame record that ends early, a header with four numbers, a 300-character
    // name, and a letter where a number belongs.
    for (const std::string& control : {
             std::string("header.gif 0 0 -1 -1 0\none.gif 0 +1 0 0 0 5 -1\n"),
             std::string("header.gif 0 0 -1 -1 0\none.gif 0 0\n"),
             std::string("header.gif 0 0 -1 -1\n"),
             std::string("header.gif 0 0 -1 -1 0\n") + std::string(300, 'n') + "\n",
             std::string("header.gif 0 0 x -1 0\n"),
         }) {
        SCOPED_TRACE(control);
        // Preset to a non-null value to show that a failed parse sets the output to null.
        flipset_animation* animation = reinterpret_cast<flipset_animation*>(1);
        flipset_report report;
        EXPECT_EQ(1, flipset_parse(control.data(), control.size(), &animation, &report));
        EXPECT_EQ(nullptr, animation);
        // The parse must fail exactly as the assembler does on the same text, down to code, line
        // and message.
        EXPECT_EQ(assemble_in_memory(control, files).report, report_of(report));
    }
    // An empty text has no header record: the reader meets the end where
    // the first number should be.
    flipset_animation* animation = nullptr;
    flipset_report report;
    EXPECT_EQ(1, flipset_parse("", 0, &animation, &report));
    EXPECT_EQ(FLIPSET_E_CONTROL_ENDS, report.code);
}

// Sets a name from a C string.
void name(flipset_animation* animation, std::size_t record, const std::string& text) {
    // The ASSERT returns only from this helper, not from the calling test.
    ASSERT_EQ(0, flipset_set_name(animation, record, text.data(), text.size(), nullptr));
}

TEST(Records, FormatWritesWhatASplitWritesAndParsesBack) {
    TempDir dir;
    for (const auto& [fixture, gif] : fixtures()) {
        SCOPED_TRACE(fixture);
        SplitResult split = split_in_memory(gif);
        const Bytes& bytes = split.files["_000_.ctr"];
        std::string control(bytes.begin(), bytes.end());
        flipset_animation* animation = parsed(control);
        ASSERT_NE(nullptr, animation);
        // Parsing a split's control file and formatting it again gives the same bytes.
        EXPECT_EQ(control, formatted(animation));
        flipset_animation_free(animation);
    }
    // Every number an int holds comes back as it was.
    flipset_animation* built = nullptr;
    // The argument is the frame count: 1 gives records 0 (header) and 1.
    ASSERT_EQ(0, flipset_animation_new(1, &built, nullptr));
    name(built, 0, "h.gif");
    flipset_set(built, 0, FLIPSET_SIZEX, INT32_MIN, nullptr);
    flipset_set(built, 0, FLIPSET_LOOPCOUNT, 65535, nullptr);
    // 256 characters are accepted here; the next test shows 257 refused.
    name(built, 1, std::string(256, 'x'));
    flipset_set(built, 1, FLIPSET_DELAY, -1, nullptr);
    flipset_set(built, 1, FLIPSET_TRANSPAR, 1234567, nullptr);
    flipset_animation* again = parsed(formatted(built));
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(INT32_MIN, flipset_get(again, 0, FLIPSET_SIZEX));
    EXPECT_EQ(65535, flipset_get(again, 0, FLIPSET_LOOPCOUNT));
    ASSERT_EQ(1u, flipset_frame_count(again));
    EXPECT_EQ(std::string(256, 'x'), flipset_get_name(again, 1));
    EXPECT_EQ(-1, flipset_get(again, 1, FLIPSET_DELAY));
    EXPECT_EQ(1234567, flipset_get(again, 1, FLIPSET_TRANSPAR));
    flipset_animation_free(again);
    flipset_animation_free(built);
}

TEST(Records, FormatRefusesNamesNoControlFileCanHold) {
    flipset_animation* animation = nullptr;
    // Two frames: records 0 to 2, so record 2 below is the second frame.
    ASSERT_EQ(0, flipset_animation_new(2, &animation, nullptr));
    name(animation, 0, "h.gif");
    name(animation, 1, "a.gif");
    const struct {
        const char* what;
        std::string frame_name;
        int status;
    } cases[] = {
        {"fine", "b.gif", 0},
        {"empty", "", 1},
        {"blank", "b c.gif", 1},
        {"comment", "b;c.gif", 1},
        {"tab", "b\tc.gif", 1},
        {"control", "b\x1a", 1},
        {"too long", std::string(257, 'x'), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        name(animation, 2, c.frame_name);
        // Preset to non-null values so a refusal is seen to set the text to null.
        char* text = reinterpret_cast<char*>(1);
        std::size_t size = 7;
        flipset_report report;
        EXPECT_EQ(c.status, flipset_format(animation, &text, &size, &report));
        EXPECT_EQ(c.status == 0, text != nullptr);
        if (c.status != 0) {
            EXPECT_EQ(FLIPSET_E_NAME, report.code);
            // A refusal names the record and the field "filename".
            EXPECT_EQ(2, report.record);
            EXPECT_STREQ("filename", report.field);
        }
        flipset_free(text);
    }
    // A zero byte never gets into a name: the C string would end there.
    flipset_report report;
    // 26 bytes, including the embedded zero. The call is refused, and the name it would have
    // replaced stays as it was.
    EXPECT_EQ(1, flipset_set_name(animation, 1, "frame.gif\0../../etc/passwd", 26, &report));
    EXPECT_EQ(FLIPSET_E_NAME, report.code);
    EXPECT_STREQ("a.gif", flipset_get_name(animation, 1));
    // An empty header name makes formatting fail on record 0.
    name(animation, 0, "");
    char* text = nullptr;
    std::size_t size = 0;
    EXPECT_EQ(1, flipset_format(animation, &text, &size, &report));
    EXPECT_EQ(0, report.record);
    flipset_animation_free(animation);
}

}  // namespace
