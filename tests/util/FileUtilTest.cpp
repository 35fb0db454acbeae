/*
 * Exercises the file helpers inside a fresh TestDataDir for each test: making private folders
 * without disturbing whatever is in the way, using the owner write bit as the read-only flag,
 * forced deletion of files and whole trees, private temp files, atomic replacement, exclusive
 * copies and path splitting. Paths from dir.Path land under that directory's root. MakeTempFile
 * uses the temp folder that TestDataDir sets up, so clearing the folder paths with SetFolderPaths
 * changes its result.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/TestDataDir.h"
#include "util/FileUtil.h"

#include <cerrno>
#include <unistd.h>

namespace {

// Keeps only the nine permission bits of st_mode, so a check such as 0700 ignores the file-type
// bits.
mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

// Counts every name FileNamesIn reports, so a temporary left next to a target shows up as one
// entry too many.
int CountEntries(const std::string& folder)
{
    return static_cast<int>(FileNamesIn(folder).size());
}

}  // namespace

TEST(FileUtil, EnsureFolderKeepsCreatesAndRefusesWhatIsInTheWay)
{
    TestDataDir dir;
    std::string folder = dir.Path("f");
    EXPECT_TRUE(EnsureFolder(folder));
    EXPECT_TRUE(IsDirectory(folder));
    // A folder made by EnsureFolder is private to its owner.
    EXPECT_EQ(ModeOf(folder), 0700u);
    WriteFileBytes(folder + "/keep", "x");
    // A second call on an existing folder succeeds and leaves its contents as they were.
    EXPECT_TRUE(EnsureFolder(folder));
    EXPECT_EQ(ReadFileBytes(folder + "/keep"), "x");

    // A file or a dangling link where the folder belongs is the user's: it stays.
    std::string plain = dir.Path("plain");
    WriteFileBytes(plain, "data");
    ASSERT_TRUE(SetReadOnly(plain));
    FileFailure failure;
    // The call fails without touching the file; the failure names the blocking path and carries
    // ENOTDIR.
    EXPECT_FALSE(EnsureFolder(plain, &failure));
    EXPECT_EQ(ReadFileBytes(plain), "data");
    EXPECT_EQ(failure.error, ENOTDIR);
    EXPECT_EQ(failure.path, plain);
    std::string dangling = dir.Path("dangling");
    // The link's target can never exist. PathExists still reports the link afterwards, so it looks
    // at the link itself and does not follow it.
    ASSERT_EQ(::symlink("/nonexistent/varnholt", dangling.c_str()), 0);
    EXPECT_FALSE(EnsureFolder(dangling));
    EXPECT_TRUE(PathExists(dangling));

    // Only the last level is made: a missing parent makes the call fail.
    EXPECT_FALSE(EnsureFolder(dir.Path("missing/parent")));
}

TEST(FileUtil, ReadOnlyIsTheOwnerWriteBit)
{
    TestDataDir dir;
    std::string file = dir.Path("ro");
    WriteFileBytes(file, "x");
    EXPECT_FALSE(IsReadOnly(file));
    ASSERT_TRUE(SetReadOnly(file));
    EXPECT_TRUE(IsReadOnly(file));
    EXPECT_TRUE(ClearReadOnly(file));
    EXPECT_FALSE(IsReadOnly(file));
    // ClearReadOnly gives the owner write bit back.
    EXPECT_TRUE(ModeOf(file) & S_IWUSR);
}

TEST(FileUtil, DeleteFileForce)
{
    TestDataDir dir;
    // A file that is not there counts as deleted.
    EXPECT_TRUE(DeleteFileForce(dir.Path("never-was")));
    std::string file = dir.Path("ro");
    WriteFileBytes(file, "x");
    // The read-only bit does not stop the forced delete.
    SetReadOnly(file);
    EXPECT_TRUE(DeleteFileForce(file));
    EXPECT_FALSE(PathExists(file));
    EnsureFolder(dir.Path("folder"));
    // A folder is refused and left in place.
    EXPECT_FALSE(DeleteFileForce(dir.Path("folder")));
    EXPECT_TRUE(IsDirectory(dir.Path("folder")));
}

TEST(FileUtil, DeleteFolderTreeRemovesReadOnlyFilesAtEveryLevel)
{
    TestDataDir dir;
    std::string top = dir.Path("tree");
    // An absent tree counts as removed.
    EXPECT_TRUE(DeleteFolderTree(top));  // nothing there yet
    EnsureFolder(top);
    EnsureFolder(top + "/a");
    EnsureFolder(top + "/a/b");
    for (const char* f : {"/x", "/a/y", "/a/b/z"}) {
        WriteFileBytes(top + f, "data");
        SetReadOnly(top + f);
    }
    // For a user other than root, entries of a folder without write permission cannot be unlinked,
    // so the tree delete must give the folder its write bit back before emptying it.
    SetReadOnly(top + "/a/b");
    EXPECT_TRUE(DeleteFolderTree(top));
    EXPECT_FALSE(PathExists(top));
}

TEST(FileUtil, TempFilesAreUniquePrivateAndInTheTempFolder)
{
    TestDataDir dir;
    std::string a = MakeTempFile();
    std::string b = MakeTempFile();
    ASSERT_FALSE(a.empty());
    EXPECT_NE(a, b);
    // The file lands in the temp folder that TestDataDir configured, named "tmp…tmp", with mode
    // 0600 and no content.
    EXPECT_EQ(FolderOf(a), dir.Folders().temp);
    EXPECT_EQ(BaseName(a).substr(0, 3), "tmp");
    EXPECT_EQ(a.substr(a.size() - 4), ".tmp");
    EXPECT_EQ(ModeOf(a), 0600u);
    EXPECT_EQ(ReadFileBytes(a), "");
    // With no folders configured there is nowhere to put a temp file, and the empty string reports
    // that.
    SetFolderPaths(DataFolders{});
    EXPECT_EQ(MakeTempFile(), "");
}

TEST(FileUtil, ReplaceFileAtomicSwapsContentAndLeavesNothingBehind)
{
    TestDataDir dir;
    std::string source = dir.Path("source");
    std::string target = dir.Path("target");
    WriteFileBytes(source, "new");
    // Sets the access time to 1000000000.111 s and the modification time to 1200000000.222 s; the
    // target must carry the source's modification time down to the nanosecond.
    struct timespec times[2] = {{1000000000, 111000000}, {1200000000, 222000000}};
    utimensat(AT_FDCWD, source.c_str(), times, 0);
    WriteFileBytes(target, "old");
    // A read-only target is still replaced.
    SetReadOnly(target);
    EXPECT_TRUE(ReplaceFileAtomic(source, target, 0600));
    EXPECT_EQ(ReadFileBytes(target), "new");
    // The target gets the mode that was passed, not the source's mode.
    EXPECT_EQ(ModeOf(target), 0600u);
    struct stat st {};
    ::stat(target.c_str(), &st);
    EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 222000000);
    EXPECT_EQ(ReadFileBytes(source), "new");
    // Root holds TestDataDir's data folder plus source and target; any temporary left by the
    // replace would make this four.
    EXPECT_EQ(CountEntries(dir.Root()), 3);  // data/, source, target

    // A source that cannot be read leaves the old target whole.
    EXPECT_FALSE(ReplaceFileAtomic(dir.Path("missing"), target));
    EXPECT_EQ(ReadFileBytes(target), "new");
    EXPECT_EQ(CountEntries(dir.Root()), 3);
    // A folder is never replaced by a file.
    EXPECT_FALSE(ReplaceFileAtomic(source, dir.Folders().keys));
    EXPECT_FALSE(ReplaceFileAtomic(source, dir.Path("no/such/folder/x")));
}

TEST(FileUtil, CopyFileExclusiveRefusesAnExistingTarget)
{
    TestDataDir dir;
    std::string source = dir.Path("source");
    std::string target = dir.Path("target");
    WriteFileBytes(source, "content");
    EXPECT_TRUE(CopyFileExclusive(source, target));
    EXPECT_EQ(ReadFileBytes(target), "content");
    WriteFileBytes(source, "other");
    // An existing target is refused, keeps its first content, and no partial copy remains beside
    // it.
    EXPECT_FALSE(CopyFileExclusive(source, target));
    EXPECT_EQ(ReadFileBytes(target), "content");
    EXPECT_EQ(CountEntries(dir.Root()), 3);
}

TEST(FileUtil, PathPieces)
{
    EXPECT_EQ(BaseName("/a/b/c.txt"), "c.txt");
    EXPECT_EQ(BaseName("c.txt"), "c.txt");
    // A path ending in a slash has an empty base name.
    EXPECT_EQ(BaseName("/a/b/"), "");
    // FolderOf keeps the trailing slash, and a bare name has no folder.
    EXPECT_EQ(FolderOf("/a/b/c"), "/a/b/");
    EXPECT_EQ(FolderOf("c"), "");
    EXPECT_EQ(JoinPath("/a", "b"), "/a/b");
    // JoinPath adds no second slash; an empty folder yields the name alone.
    EXPECT_EQ(JoinPath("/a/", "b"), "/a/b");
    EXPECT_EQ(JoinPath("", "b"), "b");
}
