// What a run does to files that are not its own: shared folders, links planted
// by others, ACLs, group-owned files, descriptors and limits. Every failed run
// must leave each file exactly as it was: contents, mode, owner, group, ACL.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/test_run.h"

namespace {

// What lay_out_animation's animation assembles to, made in a folder of its own.
Bytes expected_animation() {
    TempDir dir;
    lay_out_animation();
    EXPECT_EQ(no_errors_report, run_flipset({"anim.ctr", "expected.gif"}).out);
    return read_file("expected.gif");
}

// A split whose control file cannot be created must not touch the header GIF
// it would have replaced.
TEST(SplitKeepsFiles, AControlFileThatCannotBeCreatedLeavesTheHeaderGifAsItWas) {
    TempDir dir;
    ASSERT_EQ(0, chmod(".", 0777));
    lay_out_animation();
    ASSERT_EQ(no_errors_report, run_flipset({"anim.ctr", "anim.gif"}).out);
    ASSERT_EQ(no_errors_report, run_flipset({"anim.gif"}).out);
    // Writable by the user who splits again; only the control file is not.
    ASSERT_EQ(0, chmod("_000_.gif", 0666));
    ASSERT_EQ(0, chmod("_000_.ctr", 0444));
    const FileState header = file_state("_000_.gif");
    const FileState control = file_state("_000_.ctr");
    RunResult read_only = run_flipset({"anim.gif"}, as_ordinary_user());
    EXPECT_EQ(failure_report(1, 17, "can't open output file"), read_only.out);
    EXPECT_EQ(1, read_only.status);
    EXPECT_EQ(header, file_state("_000_.gif"));
    EXPECT_EQ(control, file_state("_000_.ctr"));

    ASSERT_EQ(0, chmod("_000_.ctr", 0644));
    ASSERT_EQ(0, std::remove("_000_.ctr"));
    ASSERT_EQ(0, mkdir("_000_.ctr", 0755));
    RunResult folder = run_flipset({"anim.gif"});
    EXPECT_EQ(failure_report(1, 17, "can't open output file"), folder.out);
    EXPECT_EQ(header, file_state("_000_.gif"));
    EXPECT_TRUE(temp_files_in().empty());
}

// Sets fs.protected_symlinks for the life of the object and puts the old
// value back. The kernel then refuses to follow a link in a sticky,
// world-writable folder unless the follower or the folder's owner owns it.
class ProtectedSymlinks {
   public:
    ProtectedSymlinks() {
        std::ifstream in("/proc/sys/fs/protected_symlinks");
        in >> previous_;
        set_ = !previous_.empty() && run_as_root("sysctl -q -w fs.protected_symlinks=1");
    }
    ~ProtectedSymlinks() {
        if (set_ && !run_as_root("sysctl -q -w fs.protected_symlinks=" + previous_))
            ADD_FAILURE() << "could not put fs.protected_symlinks back to " << previous_;
    }
    bool set() const {
        return set_;
    }

   private:
    std::string previous_;
    bool set_ = false;
};

// Another user plants links to the runner's files in a shared folder (mode
// 1777); following them would let that user have the files replaced.
TEST(Links, APlantedLinkInASharedFolderIsNotFollowed) {
    TempDir dir;
    ProtectedSymlinks protection;
    if (!protection.set())
        GTEST_SKIP() << "fs.protected_symlinks cannot be set here (needs root or sudo -n)";
    lay_out_animation();
    ASSERT_EQ(0, mkdir("shared", 01777));
    ASSERT_EQ(0, chmod("shared", 01777));
    write_text("precious.gif", "the runner's own file");
    ASSERT_EQ(0, symlink("../precious.gif", "shared/out.gif"));
    ASSERT_EQ(0, symlink("../absent.gif", "shared/dangling.gif"));
    ASSERT_EQ(0, symlink("../precious.gif", "shared/_000_.ctr"));
    ASSERT_TRUE(
        run_as_root("chown -h 65534:65534 shared/out.gif shared/dangling.gif "
                    "shared/_000_.ctr"));
    const FileState precious = file_state("precious.gif");

    for (const char* output : {"shared/out.gif", "shared/dangling.gif"}) {
        RunResult result = run_flipset({"anim.ctr", output});
        EXPECT_EQ(failure_report(1, 4, "can't open output file"), result.out) << output;
        EXPECT_EQ(1, result.status);
    }
    EXPECT_EQ(precious, file_state("precious.gif"));
    EXPECT_FALSE(file_exists("absent.gif"));

    ASSERT_EQ(no_errors_report, run_flipset({"anim.ctr", "anim.gif"}).out);
    ASSERT_EQ(0, chdir("shared"));
    RunResult split = run_flipset({"../anim.gif"});
    ASSERT_EQ(0, chdir(".."));
    EXPECT_EQ(failure_report(1, 17, "can't open output file"), split.out);
    EXPECT_EQ(precious, file_state("precious.gif"));
    EXPECT_TRUE(temp_files_in("shared").empty());
}

// Whether this file system keeps ACLs; sets one on `path` to find out.
bool set_acl(const std::string& spec, const std::string& path) {
    return std::system(("setfacl -m '" + spec + "' '" + path + "' 2>/dev/null").c_str()) == 0;
}

TEST(Acl, AReplacedFileKeepsItsAclAndGroupBits) {
    if (std::getenv("FLIPSET_UNDER_TEST") != nullptr)
        GTEST_SKIP() << "cli.mjs cannot read ACLs, and keeps none (README)";
    TempDir dir;
    lay_out_animation();
    write_text("acl.gif", "old");
    ASSERT_EQ(0, chmod("acl.gif", 0600));
    if (!set_acl("u:5000:rw", "acl.gif"))
        GTEST_SKIP() << "setfacl failed: no acl package, or a file system without ACLs";
    FileState before = file_state("acl.gif");
    ASSERT_FALSE(before.acl.empty());
    ASSERT_EQ(no_errors_report, run_flipset({"anim.ctr", "acl.gif"}).out);
    FileState after = file_state("acl.gif");
    EXPECT_EQ(before.acl, after.acl) << "user 5000 keeps its access, group:: stays ---";
    EXPECT_EQ(before.mode, after.mode);
    EXPECT_EQ(before.uid, after.uid);
    EXPECT_EQ(before.gid, after.gid);
    EXPECT_EQ(expected_animation(), after.contents);
}

// A new file gets what any other new file in its folder gets: here the
// folder's default ACL, which gives others nothing.
TEST(Acl, ANewFileGetsTheFoldersDefaultAcl) {
    TempDir dir;
    lay_out_animation();
    ASSERT_EQ(0, mkdir("team", 0755));
    if (!set_acl("d:u::rw,d:u:5000:rw,d:g::-,d:o::-", "team"))
        GTEST_SKIP() << "setfacl failed: no acl package, or a file system without ACLs";
    const mode_t previous = umask(022);
    int fd = open("team/reference", O_WRONLY | O_CREAT | O_EXCL, 0666);
    ASSERT_LE(0, fd);
    close(fd);
    RunResult result = run_flipset({"anim.ctr", "team/out.gif"});
    umask(previous);
    ASSERT_EQ(no_errors_report, result.out);
    FileState reference = file_state("team/reference");
    FileState made = file_state("team/out.gif");
    EXPECT_EQ(reference.mode, made.mode);
    EXPECT_EQ(reference.acl, made.acl);
    EXPECT_EQ(0u, made.mode & 07) << "other users get nothing";
}

// A member of a file's group may write the file; replacing it must not make
// the file theirs.
TEST(Ownership, AGroupMemberReplacingAGroupFileKeepsItsOwnerAndGroup) {
    TempDir dir;
    ASSERT_EQ(0, chmod(".", 0777));
    lay_out_animation();
    write_text("team.gif", "the team's animation");
    ASSERT_EQ(0, chmod("team.gif", 0660));
    RunOptions member;
    if (geteuid() == 0) {
        // The file belongs to 2000:3000; the member is 4000, of group 3000.
        ASSERT_EQ(0, chown("team.gif", 2000, 3000));
        member.uid = 4000;
        member.gid = 4000;
        member.groups = {3000};
    } else if (!run_as_root("chown 2000:" + std::to_string(getgid()) + " '" + dir.path() +
                            "/team.gif'")) {
        // The runner is the member: the file must belong to someone else.
        GTEST_SKIP() << "giving the file to another owner needs root or sudo -n";
    }
    const FileState before = file_state("team.gif");
    RunResult result = run_flipset({"anim.ctr", "team.gif"}, member);
    EXPECT_EQ(no_errors_report, result.out);
    FileState after = file_state("team.gif");
    EXPECT_EQ(before.uid, after.uid);
    EXPECT_EQ(before.gid, after.gid);
    EXPECT_EQ(before.mode, after.mode);
    EXPECT_EQ(expected_animation(), after.contents);
    EXPECT_TRUE(temp_files_in().empty());
}

// Paths that name a descriptor the process already has are written through
// it: a pipe works, and a file opened for appending keeps what it held.
TEST(Descriptors, APathNamingAnOpenDescriptorIsWrittenThroughIt) {
    TempDir dir;
    lay_out_animation();
    const Bytes animation = expected_animation();
    const std::string expected = std::string(animation.begin(), animation.end()) + no_errors_report;
    for (const char* path : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
        RunResult piped = run_flipset({"anim.ctr", path});
        EXPECT_EQ(expected, piped.out) << path;
        EXPECT_EQ(0, piped.status) << path;
    }

    write_text("log.txt", "earlier lines\n");
    const FileState before = file_state("log.txt");
    RunOptions appending;
    appending.stdout_path = "log.txt";
    appending.stdout_append = true;
    EXPECT_EQ(0, run_flipset({"anim.ctr", "/dev/stdout"}, appending).status);
    FileState after = file_state("log.txt");
    EXPECT_EQ(before.inode, after.inode) << "the same file, not a replacement";
    EXPECT_EQ("earlier lines\n" + expected, read_text("log.txt"));
    EXPECT_TRUE(temp_files_in().empty());
}

// A frame whose image data is large, so that an animation of many of them
// outgrows a pipe's buffer and a small size limit.
void lay_out_large_animation(int frames) {
    std::vector<int> pixels(64 * 64);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<int>(i * 7 % 4);
    write_file("header.gif", small_frame(0));
    write_file("big.gif", single_image_gif(64, 64, 4, pixels));
    std::string control = "header.gif 0 0 -1 -1 0\n";
    for (int i = 0; i < frames; ++i)
        control += "big.gif 0 0 0 0 0 5 -1\n";
    write_text("long.ctr", control);
}

// A pipe whose reader has gone makes a write fail; the run reports it instead
// of being ended by the signal the kernel sends. (A size limit is the same
// case: see WriteErrors.AFileThatCannotBeWrittenWholeIsNotMovedIntoPlace.)
TEST(WriteLimits, AReaderThatQuitsEarlyIsAWriteFailure) {
    TempDir dir;
    lay_out_large_animation(200);
    ASSERT_EQ(0, mkfifo("out.fifo", 0600));
    // The read end is open before flipset starts, so its open does not wait.
    int reader = open("out.fifo", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_LE(0, reader);
    int out_pipe[2];
    ASSERT_EQ(0, pipe(out_pipe));
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out_pipe[1], STDOUT_FILENO);
        execl(FLIPSET_BINARY, FLIPSET_BINARY, "long.ctr", "out.fifo", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out_pipe[1]);
    // Read a little of the animation, then go away. Until flipset has the
    // FIFO open, reading it finds nothing (or its end).
    char first[6];
    ssize_t got = 0;
    for (int wait = 0; wait < 500 && got <= 0; ++wait) {
        got = read(reader, first, sizeof first);
        if (got <= 0)
            usleep(10000);
    }
    ASSERT_EQ(6, got);
    EXPECT_EQ(std::string("GIF89a"), std::string(first, sizeof first));
    close(reader);
    std::string out;
    char buffer[256];
    for (ssize_t part; (part = read(out_pipe[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<std::size_t>(part));
    close(out_pipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(1, WEXITSTATUS(status));
    EXPECT_NE(std::string::npos, out.find(" (32)  can't write output file\n")) << out;
}

// An animation larger than a run's input buffer, so that a split is still
// reading it when it writes its first frames: 5 frames of 300x300 pixels,
// some 225 KB.
Bytes animation_larger_than_a_buffer() {
    std::vector<int> pixels(300 * 300);
    Bytes animation = concat({screen(300, 300, 0xF2), color_table_of(8, 40)});
    for (int frame = 0; frame < 5; ++frame) {
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] =
                static_cast<int>((i * 7 + i / 300 * 3 + static_cast<std::size_t>(frame)) % 8);
        animation = concat({animation, graphic_control(0x04, 10 + frame, 0),
                            image_descriptor(0, 0, 300, 300, 0), image_data(pixels, 3)});
    }
    animation.push_back(gif_trailer);
    return animation;
}

// Every file in the current folder with its contents.
using Files = std::vector<std::pair<std::string, Bytes>>;
Files files_here() {
    Files files;
    for (const std::string& name : folder_entries())
        files.emplace_back(name, read_file(name));
    return files;
}

// The current folder holds exactly `expected`, named by name.
void expect_files_here(const Files& expected) {
    const Files here = files_here();
    std::vector<std::string> names, expected_names;
    for (const auto& file : here)
        names.push_back(file.first);
    for (const auto& file : expected)
        expected_names.push_back(file.first);
    ASSERT_EQ(expected_names, names);
    for (std::size_t i = 0; i < here.size(); ++i)
        EXPECT_TRUE(expected[i].second == here[i].second)
            << here[i].first << ": " << here[i].second.size() << " bytes, expected "
            << expected[i].second.size();
}

// A folder of its own on /dev/shm, entered for the life of the object: tmpfs
// keeps user extended attributes as large as 64 KiB, where a disk's file
// system may keep no more than a block.
class ShmDir {
   public:
    ShmDir() {
        char name[] = "/dev/shm/flipset-test-XXXXXX";
        if (getcwd(previous_, sizeof previous_) == nullptr || mkdtemp(name) == nullptr ||
            chdir(name) != 0)
            return;
        path_ = name;
    }
    ~ShmDir() {
        if (path_.empty())
            return;
        if (chdir(previous_) != 0)
            ADD_FAILURE() << "chdir back failed";
        if (std::system(("rm -rf '" + path_ + "'").c_str()) != 0)
            ADD_FAILURE() << "could not remove " << path_;
    }
    bool made() const {
        return !path_.empty();
    }

   private:
    char previous_[4096] = {};
    std::string path_;
};

const char big_attribute[] = "user.flipset-test";

// Gives `path` an extended attribute of 6,000 bytes; false where the file
// system keeps none that large.
bool set_big_attribute(const std::string& path) {
    const std::string value(6000, 'v');
    return setxattr(path.c_str(), big_attribute, value.data(), value.size(), 0) == 0;
}

std::string big_attribute_of(const std::string& path) {
    char value[8192];
    ssize_t size = getxattr(path.c_str(), big_attribute, value, sizeof value);
    return size < 0 ? std::string() : std::string(value, static_cast<std::size_t>(size));
}

// What a split of `input` writes in a folder of its own, named "in.gif".
Files split_elsewhere(const Bytes& input) {
    TempDir dir;
    write_file("in.gif", input);
    EXPECT_EQ(no_errors_report, run_flipset({"in.gif"}).out);
    EXPECT_EQ(0, std::remove("in.gif"));
    return files_here();
}

// Splitting "_001_.gif" in its own folder replaces the input with its first
// frame while the rest of it is still to be read. Whoever splits it, and
// however the replacement is placed (renamed, or copied into the file when
// its owner cannot be kept), the split reads the whole input and writes the
// same files as anywhere else.
TEST(SplitInPlace, TheOwnerSplittingFrameOneGetsTheFilesOfASplitElsewhere) {
    const Bytes input = animation_larger_than_a_buffer();
    const auto elsewhere = split_elsewhere(input);
    ASSERT_EQ(7u, elsewhere.size());
    TempDir dir;
    write_file("_001_.gif", input);
    EXPECT_EQ(no_errors_report, run_flipset({"_001_.gif"}).out);
    expect_files_here(elsewhere);
}

TEST(SplitInPlace, AGroupMemberSplittingFrameOneGetsTheFilesOfASplitElsewhere) {
    const Bytes input = animation_larger_than_a_buffer();
    const auto elsewhere = split_elsewhere(input);
    TempDir dir;
    write_file("_001_.gif", input);
    ASSERT_EQ(0, chmod("_001_.gif", 0664));
    RunOptions member;
    if (geteuid() == 0) {
        // A folder and a file of group 3000 that its members may write, the
        // file owned by 2000; the member is 4000. The first frame cannot be
        // given to 2000, so it is copied into the file.
        ASSERT_EQ(0, chown(".", 0, 3000));
        ASSERT_EQ(0, chmod(".", 0775));
        ASSERT_EQ(0, chown("_001_.gif", 2000, 3000));
        member.uid = 4000;
        member.gid = 4000;
        member.groups = {3000};
    } else if (!run_as_root("chown 2000:" + std::to_string(getgid()) + " '" + dir.path() +
                            "/_001_.gif'")) {
        GTEST_SKIP() << "giving the file to another owner needs root or sudo -n";
    }
    const FileState before = file_state("_001_.gif");
    EXPECT_EQ(no_errors_report, run_flipset({"_001_.gif"}, member).out);
    expect_files_here(elsewhere);
    FileState after = file_state("_001_.gif");
    EXPECT_EQ(before.inode, after.inode) << "copied into the same file";
    EXPECT_EQ(before.uid, after.uid);
    EXPECT_EQ(before.gid, after.gid);
    EXPECT_EQ(before.mode, after.mode);
}

TEST(SplitInPlace, FrameOneWithALargeExtendedAttributeKeepsItAndTheSplitCompletes) {
    const Bytes input = animation_larger_than_a_buffer();
    const auto elsewhere = split_elsewhere(input);
    ShmDir dir;
    if (!dir.made())
        GTEST_SKIP() << "no folder can be made on /dev/shm";
    write_file("_001_.gif", input);
    if (!set_big_attribute("_001_.gif"))
        GTEST_SKIP() << "/dev/shm keeps no user extended attribute of 6,000 bytes here";
    EXPECT_EQ(no_errors_report, run_flipset({"_001_.gif"}).out);
    expect_files_here(elsewhere);
    // cli.mjs cannot read extended attributes, and keeps none (README).
    if (std::getenv("FLIPSET_UNDER_TEST") == nullptr) {
        EXPECT_EQ(std::string(6000, 'v'), big_attribute_of("_001_.gif"));
    }
}

// A small tmpfs mounted for the life of the object at `folder`, which it makes.
class SmallFileSystem {
   public:
    SmallFileSystem(const std::string& folder, const std::string& options) : folder_(folder) {
        mounted_ = mkdir(folder.c_str(), 0755) == 0 &&
                   std::system(("mount -t tmpfs -o " + options + " flipset-test '" + folder +
                                "' 2>/dev/null")
                                   .c_str()) == 0;
    }
    ~SmallFileSystem() {
        if (mounted_ && std::system(("umount '" + folder_ + "'").c_str()) != 0)
            ADD_FAILURE() << "could not unmount " << folder_;
    }
    bool mounted() const {
        return mounted_;
    }

   private:
    std::string folder_;
    bool mounted_ = false;
};

// A replacement copied into the existing file needs room for the new
// contents beside the temporary file. Where there is none, the run fails
// and the file keeps its old contents: it is never left half overwritten.
TEST(InPlaceCopy, NewContentsThatDoNotFitLeaveTheFileAsItWas) {
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a small tmpfs and running as a group member need root";
    TempDir dir;
    lay_out_large_animation(200);
    ASSERT_EQ(no_errors_report, run_flipset({"long.ctr", "expected.gif"}).out);
    const long pages = (static_cast<long>(read_file("expected.gif").size()) + 4095) / 4096;
    ASSERT_GT(pages, 8);
    // The old file takes one page. Room for it and the temporary file, but
    // not for a second copy of the new contents; then room for both.
    const long fits_once = 1 + pages + pages / 2;
    const long fits_twice = 1 + 2 * pages + 4;
    SmallFileSystem small("small",
                          "size=" + std::to_string(fits_once * 4096) + ",mode=0775,gid=3000");
    if (!small.mounted())
        GTEST_SKIP() << "mount -t tmpfs is not allowed here";
    write_text("small/team.gif", std::string(4000, 'o'));
    ASSERT_EQ(0, chown("small/team.gif", 2000, 3000));
    ASSERT_EQ(0, chmod("small/team.gif", 0664));
    ASSERT_EQ(0, chmod(".", 0755));
    RunOptions member;
    member.uid = 4000;
    member.gid = 4000;
    member.groups = {3000};
    const FileState before = file_state("small/team.gif");
    RunResult result = run_flipset({"long.ctr", "small/team.gif"}, member);
    EXPECT_EQ(failure_report(202, 32, "can't write output file"), result.out);
    EXPECT_EQ(1, result.status);
    EXPECT_EQ(before, file_state("small/team.gif"));
    EXPECT_TRUE(temp_files_in("small").empty());

    ASSERT_EQ(
        0, std::system(
               ("mount -o remount,size=" + std::to_string(fits_twice * 4096) + " small").c_str()));
    result = run_flipset({"long.ctr", "small/team.gif"}, member);
    EXPECT_EQ(no_errors_report, result.out);
    FileState after = file_state("small/team.gif");
    EXPECT_EQ(before.inode, after.inode) << "copied into the same file";
    EXPECT_EQ(read_file("expected.gif"), after.contents);
    EXPECT_TRUE(temp_files_in("small").empty());
}

// Two processes writing the same outputs at once, each run replacing what
// the other has just moved into place: every run ends in "no errors".
TEST(Concurrency, TwoProcessesWritingTheSamePathsBothSucceed) {
    TempDir dir;
    lay_out_animation();
    ASSERT_EQ(no_errors_report, run_flipset({"anim.ctr", "expected.gif"}).out);
    // Each process runs 100 assemblies and 100 splits in a row and prints
    // every report.
    const std::string loop = std::string("for i in $(seq 100); do '") + FLIPSET_BINARY +
                             "' anim.ctr out.gif; '" + FLIPSET_BINARY + "' expected.gif; done";
    FILE* first = popen(loop.c_str(), "r");
    FILE* second = popen(loop.c_str(), "r");
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    for (FILE* process : {first, second}) {
        std::string reports;
        char buffer[4096];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, process)) > 0;)
            reports.append(buffer, got);
        EXPECT_EQ(0, pclose(process));
        std::size_t successes = 0;
        for (std::size_t at = 0; (at = reports.find(no_errors_report, at)) != std::string::npos;
             at += no_errors_report.size())
            ++successes;
        EXPECT_EQ(200u, successes) << reports.substr(0, 2000);
        EXPECT_EQ(200 * no_errors_report.size(), reports.size());
    }
    EXPECT_EQ(read_file("expected.gif"), read_file("out.gif"));
    EXPECT_TRUE(temp_files_in().empty());
}

// A run killed outright cannot clean up; what it leaves says whose it was.
TEST(Leftovers, ATemporaryFileIsNamedAfterItsOutput) {
    TempDir dir;
    lay_out_animation();
    SlowRun run = start_slow_run("out.gif");
    ASSERT_LE(0, run.fifo);
    wait_for_temp_file();
    kill(run.pid, SIGKILL);
    waitpid(run.pid, nullptr, 0);
    close(run.fifo);
    std::vector<std::string> left = temp_files_in();
    ASSERT_EQ(1u, left.size());
    EXPECT_EQ(0u, left[0].rfind(".out.gif.flipset-", 0)) << left[0];
    EXPECT_EQ(std::string(".out.gif.flipset-").size() + 6, left[0].size()) << left[0];
}

}  // namespace
