// A decrypted ZIP archive becomes a new folder: exactly what it holds, or,
// for an archive with an entry that would reach out of the folder, nothing
// at all; an existing folder is never written into.
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "res/StringTable.h"
#include "services/ArchiveExtract.h"
#include "tests/services/ArchiveTestTree.h"
#include "util/FileUtil.h"

namespace {

// FileNamesIn gives no promised order, so the names are sorted before they are compared with a
// literal list.
std::vector<std::string> SortedNames(const std::string& folder)
{
    std::vector<std::string> names = FileNamesIn(folder);
    std::sort(names.begin(), names.end());
    return names;
}

// Each test gets a fresh TestDataDir holding "in", where t.zip is written, and a sibling "victim"
// with the file "keep", so a test can see whether an entry reached outside "in".
class ArchiveExtractTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(::mkdir(parent.c_str(), 0700), 0);
        // What an entry that gets out would reach.
        ASSERT_EQ(::mkdir(dir.Path("victim").c_str(), 0700), 0);
        WriteFileBytes(dir.Path("victim/keep"), "mine");
    }

    // dir must stay declared first: parent and zip are initialized from it in declaration order,
    // and moving it down would call Path on an unconstructed object.
    TestDataDir dir;
    std::string parent = dir.Path("in");
    std::string zip = parent + "/t.zip";
};

// Every case must fail as a whole. The message is ExtractFailed, the cause names the offending
// entry, the output folder is cleared, "in" holds only the archive and "victim" is untouched.
// Earlier good entries such as "ok.txt" must not survive either.
TEST_F(ArchiveExtractTest, RefusedEntryLeavesNothing)
{
    struct Case {
        const char* what;
        std::vector<ZipEntry> entries;
        // The cause string is FormatString(cause, bad), so bad is the entry name exactly as
        // written in the archive, trailing "/" included.
        const char* bad;  // the entry the cause names
        int cause;
    } cases[] = {
        {"parent", {{"ok.txt", "f:1"}, {"../x", "f:evil"}}, "../x", Str::ArchiveEntryParent},
        {"parent deeper", {{"a/", "d"}, {"a/../../victim/x", "f:evil"}}, "a/../../victim/x", Str::ArchiveEntryParent},
        {"absolute", {{"ok.txt", "f:1"}, {"/tmp/varnholt-absolute-entry", "f:evil"}}, "/tmp/varnholt-absolute-entry",
         Str::ArchiveEntryAbsolute},
        {"link out", {{"ok.txt", "f:1"}, {"sub/", "d"}, {"sub/l", "l:../../victim"}}, "sub/l",
         Str::ArchiveEntryLinkOutside},
        {"absolute link", {{"l", "l:/etc"}}, "l", Str::ArchiveEntryLinkOutside},
        // Each link stays inside by its name alone; followed, the second leads out.
        {"links chained out", {{"a", "l:."}, {"b", "l:a/.."}}, "b", Str::ArchiveEntryLinkOutside},
        {"link to nothing", {{"l", "l:missing"}}, "l", Str::ArchiveEntryLinkOutside},
        {"through a link", {{"sub/", "d"}, {"l", "l:sub"}, {"l/x", "f:evil"}}, "l/x", Str::ArchiveEntryThroughLink},
        // (libarchive reads a FIFO entry as a regular file.)
        {"block device", {{"ok.txt", "f:1"}, {"b", "f:", S_IFBLK}}, "b", Str::ArchiveEntryKind},
        {"device", {{"dev", "f:", S_IFCHR}}, "dev", Str::ArchiveEntryKind},
        {"twice", {{"x", "f:1"}, {"x", "f:2"}}, "x", Str::ArchiveEntryDuplicate},
        {"file then folder", {{"x", "f:1"}, {"x/", "d"}}, "x/", Str::ArchiveEntryDuplicate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases reuse one t.zip path, so a case that left a staging or output folder behind
        // would also fail the next case's check on parent.
        WriteZip(zip, c.entries);
        // Starting from a non-empty value proves that ExtractArchive clears folder on failure,
        // rather than just leaving it alone.
        std::string folder = "unchanged";
        // An empty second argument puts the result beside the archive, in "in".
        // GoodArchiveExtractsExactly shows this as parent + "/t".
        Outcome outcome = ExtractArchive(zip, "", folder);
        EXPECT_EQ(outcome.message, Str::ExtractFailed);
        EXPECT_EQ(outcome.cause, FormatString(c.cause, c.bad));
        EXPECT_TRUE(folder.empty());
        EXPECT_EQ(SortedNames(parent), std::vector<std::string>{"t.zip"});
        EXPECT_EQ(SortedNames(dir.Path("victim")), std::vector<std::string>{"keep"});
        // This is where "../x" resolved from "in" would have landed.
        EXPECT_FALSE(PathExists(dir.Path("x")));
        EXPECT_FALSE(PathExists("/tmp/varnholt-absolute-entry"));
    }
}

// The archive mixes a "./" entry for the root itself, an empty folder, a file in folders that have
// no entries, links that stay inside, non-ASCII names and an empty file.
TEST_F(ArchiveExtractTest, GoodArchiveExtractsExactly)
{
    // The body is 200003 bytes, so it cannot arrive in one small read, and a file cut at a chunk
    // edge would show.
    const std::string big = std::string(200000, 'z') + "end";
    WriteZip(zip, {{"./", "d"},
                   {"top.txt", "f:top"},
                   {"empty/", "d"},
                   {"deep/er/f.bin", "f:" + big},  // folders on the way made without entries
                   {"deep/er/link", "l:../../top.txt"},
                   {"deep/up", "l:er"},
                   {"名前/ファイル.txt", "f:中身"},
                   {"zero", "f:"}});
    std::string folder;
    Outcome outcome = ExtractArchive(zip, "", folder);
    ASSERT_TRUE(outcome.Ok()) << outcome.cause;
    // The new folder is named after the archive without its extension: "t" for t.zip.
    EXPECT_EQ(folder, parent + "/t");
    // "./" adds no entry of its own. "deep" and "deep/er" appear as folders although the archive
    // only names the file inside them. "deep/er/link" goes up two levels to the root's top.txt.
    const Tree expected = {{"top.txt", "f:top"},
                           {"empty", "d"},
                           {"deep", "d"},
                           {"deep/er", "d"},
                           {"deep/er/f.bin", "f:" + big},
                           {"deep/er/link", "l:../../top.txt"},
                           {"deep/up", "l:er"},
                           {"名前", "d"},
                           {"名前/ファイル.txt", "f:中身"},
                           {"zero", "f:"}};
    // ReadTree expects its root to end in "/".
    EXPECT_EQ(ReadTree(folder + "/"), expected);
    // Only the result and the archive remain, so no staging folder is left after success.
    EXPECT_EQ(SortedNames(parent), (std::vector<std::string>{"t", "t.zip"}));
}

// "t" is a folder, "t (2)" is a file and "t (3)" is a link. Each counts as taken, so the result
// goes to "t (4)" and nothing is written into the existing "t", not even through the link.
TEST_F(ArchiveExtractTest, ExistingNamesAreNeverWrittenInto)
{
    WriteZip(zip, {{"keep", "f:from the archive"}, {"new", "f:n"}});
    ASSERT_EQ(::mkdir((parent + "/t").c_str(), 0700), 0);
    WriteFileBytes(parent + "/t/keep", "mine");
    WriteFileBytes(parent + "/t (2)", "a file of that name");
    ASSERT_EQ(::symlink("t", (parent + "/t (3)").c_str()), 0);

    std::string folder;
    Outcome outcome = ExtractArchive(zip, parent, folder);
    ASSERT_TRUE(outcome.Ok()) << outcome.cause;
    EXPECT_EQ(folder, parent + "/t (4)");
    EXPECT_EQ(ReadTree(folder + "/"), (Tree{{"keep", "f:from the archive"}, {"new", "f:n"}}));
    EXPECT_EQ(ReadTree(parent + "/t/"), (Tree{{"keep", "f:mine"}}));
    EXPECT_EQ(ReadFileBytes(parent + "/t (2)"), "a file of that name");
    // The extension is dropped whatever its case, and a name without one is kept whole.
    EXPECT_EQ(ExtractFolderName("/x/Photos.ZIP"), "Photos");
    EXPECT_EQ(ExtractFolderName("/x/notes"), "notes");
}

// A file that is no archive fails with a non-empty cause. Asking to stop fails too and sets the
// flag. Neither leaves anything beside the archive.
TEST_F(ArchiveExtractTest, NotAnArchiveIsSaidAndLeavesNothing)
{
    WriteFileBytes(zip, "just some text, no archive");
    std::string folder;
    Outcome outcome = ExtractArchive(zip, "", folder);
    EXPECT_EQ(outcome.message, Str::ExtractFailed);
    EXPECT_FALSE(outcome.cause.empty());
    EXPECT_EQ(SortedNames(parent), std::vector<std::string>{"t.zip"});

    bool stopped = false;
    WriteZip(zip, {{"a", "f:1"}, {"b", "f:2"}});
    // The callback is asked whether to stop; this one says yes at once, so the run is abandoned
    // and its partial output removed.
    outcome = ExtractArchive(zip, "", folder, [] { return true; }, &stopped);
    EXPECT_FALSE(outcome.Ok());
    EXPECT_TRUE(stopped);
    EXPECT_EQ(SortedNames(parent), std::vector<std::string>{"t.zip"});
}

// Staging folders are named ".tmp<pid>-<suffix>.tmp". Only the one whose pid belongs to a dead
// process and whose suffix has the generated form is removed. This process's own folder and the
// "notes" folder are kept.
TEST_F(ArchiveExtractTest, StagingFolderOfAKilledRunGoesWithTheNext)
{
    // The child exits at once with _exit, so no test-framework teardown runs in it.
    pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ASSERT_GT(child, 0);
    // Reaping the child makes its pid one that names no running process, which the cleanup treats
    // as a killed run.
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const std::string dead = parent + "/.tmp" + std::to_string(child) + "-0a1b2c.tmp";
    const std::string mine = parent + "/.tmp" + std::to_string(::getpid()) + "-0a1b2c.tmp";
    const std::string users = parent + "/.tmp" + std::to_string(child) + "-notes.tmp";
    for (const std::string& folder : {dead, mine, users}) {
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        WriteFileBytes(folder + "/half", "plain");
    }
    WriteZip(zip, {{"a", "f:1"}});
    std::string folder;
    ASSERT_TRUE(ExtractArchive(zip, "", folder).Ok());
    EXPECT_FALSE(PathExists(dead));
    EXPECT_TRUE(PathExists(mine + "/half"));
    EXPECT_TRUE(PathExists(users + "/half"));
}

// The target is resolved by name against the entry's folder. For "a/l", ".." is the root and stays
// inside, while "x/../../../y" climbs one level above it. For "l", ".." leaves at once. An empty
// or absolute target never counts as inside.
TEST(LinkStaysInside, JudgesByNames)
{
    struct Case {
        const char* entry;
        const char* target;
        bool inside;
    } cases[] = {
        {"l", "a", true},           {"l", "./a/../b", true},  {"a/b/l", "../../x", true},
        {"l", "..", false},         {"a/l", "../..", false},  {"a/l", "x/../../../y", false},
        {"l", "/etc/passwd", false}, {"l", "", false},         {"a/l", "..", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LinkStaysInside(c.entry, c.target), c.inside) << c.entry << " -> " << c.target;
}

}  // namespace
