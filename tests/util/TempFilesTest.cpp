// Files being written: nothing shows before the commit, nothing is replaced
// unless asked, nothing outlives a failure, a signal or a dead process.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/TestDataDir.h"
#include "util/FileUtil.h"
#include "util/TempFiles.h"

namespace {

// Runs a test body once with unnamed files and once with the named fallback.
class StagedFileTest : public ::testing::TestWithParam<bool> {
protected:
    // GetParam true runs the body with named, hidden fallback files and false with unnamed ones;
    // TearDown sets the switch back to false.
    void SetUp() override { SetNamedTempFilesForTesting(GetParam()); }
    void TearDown() override { SetNamedTempFilesForTesting(false); }

    bool Write(CStagedFile& file, const std::string& text)
    {
        // True only when every byte went through the staged file's descriptor in one write.
        return ::write(file.Fd(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }

    TestDataDir dir;
    // The folder path ends in a slash, so the target is just the folder plus the file name.
    std::string folder = dir.Path("out/");
    std::string target = folder + "result.bin";
};

TEST_P(StagedFileTest, NothingShowsUntilTheCommit)
{
    ASSERT_TRUE(EnsureFolder(folder));
    CStagedFile file;
    ASSERT_TRUE(file.Create(target, 0600));
    ASSERT_TRUE(Write(file, "new"));
    // The fallback's file is hidden; the unnamed one has no name at all.
    std::vector<std::string> names = FileNamesIn(folder);
    // FileNamesIn lists hidden names too, so the fallback's file counts as one entry, while an
    // unnamed file adds none.
    EXPECT_EQ(names.size(), GetParam() ? 1u : 0u);
    EXPECT_FALSE(PathExists(target));
    // Commit(false) names the file without replacing anything.
    ASSERT_TRUE(file.Commit(false));
    EXPECT_EQ(ReadFileBytes(target), "new");
    // After the commit only the target remains; the fallback's hidden name is gone.
    EXPECT_EQ(FileNamesIn(folder), std::vector<std::string>{"result.bin"});
}

TEST_P(StagedFileTest, AFileThatAppearedMeanwhileIsNeverReplaced)
{
    ASSERT_TRUE(EnsureFolder(folder));
    CStagedFile file;
    ASSERT_TRUE(file.Create(target, 0600));
    ASSERT_TRUE(Write(file, "new"));
    // Another writer creates the target between Create and Commit.
    WriteFileBytes(target, "theirs");
    EXPECT_FALSE(file.Commit(false));
    EXPECT_EQ(file.Failure().error, EEXIST);
    // Failure text is the path, a colon and the system's message for the error number.
    EXPECT_EQ(file.Failure().Text(), target + ": File exists");
    EXPECT_EQ(ReadFileBytes(target), "theirs");
    // The refused commit leaves no staged data behind, only the other writer's file.
    EXPECT_EQ(FileNamesIn(folder), std::vector<std::string>{"result.bin"});

    // Asked to, the replacement is whole.
    CStagedFile again;
    ASSERT_TRUE(again.Create(target, 0600));
    ASSERT_TRUE(Write(again, "replaced"));
    // Commit(true) replaces the existing file as a whole.
    ASSERT_TRUE(again.Commit(true));
    EXPECT_EQ(ReadFileBytes(target), "replaced");
    EXPECT_EQ(FileNamesIn(folder), std::vector<std::string>{"result.bin"});
}

TEST_P(StagedFileTest, ADiscardedFileLeavesNothing)
{
    ASSERT_TRUE(EnsureFolder(folder));
    {
        // Destroyed without a commit, the staged file leaves no trace.
        CStagedFile file;
        ASSERT_TRUE(file.Create(target, 0600));
        ASSERT_TRUE(Write(file, "dropped"));
    }
    EXPECT_TRUE(FileNamesIn(folder).empty());
    CStagedFile missing;
    EXPECT_FALSE(missing.Create(dir.Path("no/such/x"), 0600));
    // Create fails when the folder is missing, and the failure names the target path.
    EXPECT_EQ(missing.Failure().Text(), dir.Path("no/such/x") + ": No such file or directory");
}

// A group's files get their names only in its commit, each as alone would
// (never over a file that appeared, over one when asked); a group dropped
// before its commit leaves nothing.
TEST_P(StagedFileTest, AGroupNamesItsFilesOnlyInItsCommit)
{
    const std::string other = dir.Path("other/");
    ASSERT_TRUE(EnsureFolder(folder));
    ASSERT_TRUE(EnsureFolder(other));
    WriteFileBytes(folder + "theirs.bin", "theirs");
    WriteFileBytes(folder + "old.bin", "old");
    struct Case {
        std::string target;
        bool replace;
        int error;            // of the commit
        std::string content;  // after it
    };
    // File i holds "new i": case 1 hits an existing file without replace, case 2 replaces old.bin,
    // and case 3 goes to a second folder.
    const std::vector<Case> cases = {
        {folder + "new.bin", false, 0, "new 0"},
        {folder + "theirs.bin", false, EEXIST, "theirs"},
        {folder + "old.bin", true, 0, "new 2"},
        {other + "new.bin", false, 0, "new 3"},
    };
    // The first pass drops the group; the second commits it, into folders the first pass left
    // unchanged.
    for (bool dropped : {true, false}) {
        CCommitGroup group;
        for (size_t i = 0; i < cases.size(); ++i) {
            auto file = std::make_unique<CStagedFile>();
            ASSERT_TRUE(file->Create(cases[i].target, 0600));
            ASSERT_TRUE(Write(*file, "new " + std::to_string(i)));
            // The group takes ownership of each staged file together with its replace flag.
            group.Add(std::move(file), cases[i].replace);
        }
        EXPECT_EQ(group.Size(), cases.size());
        EXPECT_FALSE(PathExists(folder + "new.bin"));
        EXPECT_FALSE(PathExists(other + "new.bin"));
        EXPECT_EQ(ReadFileBytes(folder + "old.bin"), "old");
        if (dropped) {
            group.Discard();
            // Only theirs.bin and old.bin remain in folder, and nothing is left in other.
            EXPECT_EQ(FileNamesIn(folder).size(), 2u);
            EXPECT_TRUE(FileNamesIn(other).empty());
            continue;
        }
        const std::vector<FileFailure> failures = group.Commit();
        // One entry per file, in the order they were added, with error 0 for a success.
        ASSERT_EQ(failures.size(), cases.size());
        for (size_t i = 0; i < cases.size(); ++i) {
            EXPECT_EQ(failures[i].error, cases[i].error) << cases[i].target;
            EXPECT_EQ(ReadFileBytes(cases[i].target), cases[i].content) << cases[i].target;
        }
        EXPECT_EQ(group.Size(), 0u);
        // theirs.bin, old.bin and the new new.bin make three.
        EXPECT_EQ(FileNamesIn(folder).size(), 3u);
        EXPECT_EQ(FileNamesIn(other), std::vector<std::string>{"new.bin"});
    }
}

// Each TEST_P body runs twice: false for unnamed files, true for the named fallback.
INSTANTIATE_TEST_SUITE_P(UnnamedAndNamed, StagedFileTest, ::testing::Values(false, true));

pid_t DeadProcessId()
{
    // The child exits at once and is reaped, so the returned id names a process that has ended.
    pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

TEST(TempFiles, FilesOfDeadProcessesAreSweptAway)
{
    TestDataDir dir;
    const std::string temp = dir.Folders().temp;
    // Names in the temp pattern, plain and hidden, carrying a dead process's id.
    const std::string dead = "tmp" + std::to_string(DeadProcessId()) + "-a1b2c3.tmp";
    const std::string hiddenDead = ".tmp" + std::to_string(DeadProcessId()) + "-a1b2c3.tmp";
    // A file of this running process must survive the sweep.
    const std::string mine = MakeTempFile();
    // "tmp1x-abc.tmp" has no numeric id, and notes.txt does not match the pattern, so both stay.
    for (const std::string& name : {dead, hiddenDead, std::string("tmp1x-abc.tmp"), std::string("notes.txt")})
        WriteFileBytes(temp + name, "x");
    // The return value counts the removed files: here the two dead ones.
    EXPECT_EQ(RemoveStaleTempFiles(temp), 2);
    EXPECT_FALSE(PathExists(temp + dead));
    EXPECT_FALSE(PathExists(temp + hiddenDead));
    EXPECT_TRUE(PathExists(mine));
    EXPECT_TRUE(PathExists(temp + "tmp1x-abc.tmp"));
    EXPECT_TRUE(PathExists(temp + "notes.txt"));
    DeleteFileForce(mine);
}

// A staged write first clears its folder of the fallback's files that a
// kill -9 left; the temp folder's sweep takes downloads too. Neither touches
// a running process's file, another user's, a link, a folder or other names.
TEST(TempFiles, StagedWritesSweepOnlyFilesOfDeadProcessesOfThisUser)
{
    TestDataDir dir;
    const std::string folder = dir.Path("out/");
    ASSERT_TRUE(EnsureFolder(folder));
    const std::string dead = std::to_string(DeadProcessId());
    const std::string live = std::to_string(::getpid());
    WriteFileBytes(dir.Path("elsewhere.txt"), "linked to");
    enum Kind { File, Link, Folder, Foreign };
    struct Case {
        std::string name;
        Kind kind;
        bool staysStaged;  // after a staged write into the folder
        bool staysTemp;    // after the temp folder's sweep of it
    };
    // Each row says what stays after a staged write's sweep and after the temp folder's sweep.
    // Only the hidden name with a dead id and a six-hex suffix goes in both. The "-report" name
    // and the unhidden "tmp" name go only in the temp sweep.
    std::vector<Case> cases = {
        {".tmp" + dead + "-a1b2c3.tmp", File, false, false},
        {".tmp" + live + "-a1b2c3.tmp", File, true, true},
        {".tmpfoo", File, true, true},
        {".tmp" + dead + "-report.tmp", File, true, false},
        {"tmp" + dead + "-a1b2c3.tmp", File, true, false},
        {".tmp" + dead + "-a1b2c3.tmp.txt", File, true, true},
        {".tmp" + dead + "-0badc0.tmp", Link, true, true},
        {".tmp" + dead + "-d1d2d3.tmp", Folder, true, true},
        {".tmp" + dead + "-e1e2e3.tmp", Foreign, true, true},
    };
    for (const Case& c : cases) {
        const std::string path = folder + c.name;
        if (c.kind == Link)
            ASSERT_EQ(::symlink(dir.Path("elsewhere.txt").c_str(), path.c_str()), 0);
        else if (c.kind == Folder)
            ASSERT_TRUE(EnsureFolder(path));
        else
            WriteFileBytes(path, "left");
    }
    // Only root can give a file to someone else.
    const std::string foreign = folder + cases.back().name;
    // chown succeeds only for root; otherwise the foreign case is removed from the folder and from
    // the table.
    if (::chown(foreign.c_str(), 65534, 65534) != 0) {
        DeleteFileForce(foreign);
        cases.pop_back();
    }
    // The member pointer chooses which column decides what is expected to stay.
    auto expected = [&](bool Case::*stays) {
        std::vector<std::string> names;
        for (const Case& c : cases)
            if (c.*stays)
                names.push_back(c.name);
        std::sort(names.begin(), names.end());
        return names;
    };
    auto left = [&] {
        std::vector<std::string> names = FileNamesIn(folder);
        std::sort(names.begin(), names.end());
        return names;
    };

    CStagedFile file;
    // Creating a staged file in the folder runs its sweep; Discard then drops the new file so only
    // the survivors are listed.
    ASSERT_TRUE(file.Create(folder + "result.bin", 0600));
    file.Discard();
    EXPECT_EQ(left(), expected(&Case::staysStaged));
    // The first sweep left nothing for a second staged sweep.
    EXPECT_EQ(RemoveStaleStagedFiles(folder), 0);

    // The temp sweep removes the two names the staged sweep left: the "-report" file and the
    // unhidden one.
    EXPECT_EQ(RemoveStaleTempFiles(folder), 2);
    EXPECT_EQ(left(), expected(&Case::staysTemp));
    // The link was skipped and its target's content was not touched.
    EXPECT_EQ(ReadFileBytes(dir.Path("elsewhere.txt")), "linked to");
}

// A child writes a named temporary file and a staged file of the fallback,
// then is stopped by the signal: both are gone and it exits 128 + signal.
TEST(TempFiles, SignalsDeleteNamedFilesAndExitWithTheirStatus)
{
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        TestDataDir dir;
        int ready[2];
        // The pipe makes the parent wait until the child has created both files.
        ASSERT_EQ(::pipe(ready), 0);
        pid_t pid = ::fork();
        if (pid == 0) {
            // With the named fallback the staged file has a name, which the signal handling must
            // delete.
            SetNamedTempFilesForTesting(true);
            InstallTempCleanupOnSignals();
            std::string temp = MakeTempFile();
            CStagedFile file;
            if (temp.empty() || !file.Create(dir.Path("out.bin"), 0600))
                ::_exit(1);
            char c = 'r';
            (void)!::write(ready[1], &c, 1);
            for (;;)
                ::pause();
        }
        char c = 0;
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
        ::close(ready[0]);
        ::close(ready[1]);
        // Only the file from MakeTempFile counts in the temp folder; the staged file sits in the
        // root.
        EXPECT_EQ(dir.TempFileCount(), 1);
        ::kill(pid, signal);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << signal;
        // The child ends through exit with 128 plus the signal number, not by the signal itself.
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
        EXPECT_EQ(dir.TempFileCount(), 0) << signal;
        std::vector<std::string> left = FileNamesIn(dir.Root());
        // Only the data folder remains: the staged file's hidden name is gone and out.bin was
        // never made.
        EXPECT_EQ(left, std::vector<std::string>{"data"}) << signal;
    }
}

TEST(TempFiles, CopiesReportTheirCause)
{
    TestDataDir dir;
    const std::string source = dir.Path("source");
    WriteFileBytes(source, "bytes");
    FileFailure failure;
    EXPECT_FALSE(ReplaceFileAtomic(dir.Path("missing"), dir.Path("t"), 0600, &failure));
    // ReplaceFileAtomic's failure names the unreadable source.
    EXPECT_EQ(failure.Text(), dir.Path("missing") + ": No such file or directory");
    WriteFileBytes(dir.Path("t"), "there");
    // The failure is reset so the next check sees only the copy's result.
    failure = {};
    EXPECT_FALSE(CopyFileExclusive(source, dir.Path("t"), 0600, &failure));
    EXPECT_EQ(failure.error, EEXIST);
    // The refused exclusive copy leaves the existing target as it was.
    EXPECT_EQ(ReadFileBytes(dir.Path("t")), "there");
}

}  // namespace
