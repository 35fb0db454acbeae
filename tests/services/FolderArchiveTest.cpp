// A folder becomes one ZIP archive in an unnamed file: every file, folder
// and inside link as it is, links leading out left out, no named file
// anywhere; and it travels through a real container and back.
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "crypto/FileCrypt.h"
#include "res/StringTable.h"
#include "services/ArchiveExtract.h"
#include "services/FolderArchive.h"
#include "tests/crypto/TestKeys.h"
#include "tests/services/ArchiveTestTree.h"
#include "util/FileUtil.h"
#include "util/TempFiles.h"

namespace {

// FileNamesIn gives no order the tests rely on, so the names are sorted before comparing.
std::vector<std::string> SortedNames(const std::string& folder)
{
    std::vector<std::string> names = FileNamesIn(folder);
    std::sort(names.begin(), names.end());
    return names;
}

// 300000 random bytes made once at start-up, shared by the folder and the expected tree so the
// large file can be compared.
const std::string kBig = RandomBytes(300000);

// Lays out a folder with a bit of everything; returns its path (no "/").
std::string MakeFolder(const TestDataDir& dir)
{
    // The root Fotos gets a nested subfolder, an empty folder and a file with a non-ASCII name;
    // outside.txt sits beside the root, not in it.
    const std::string root = dir.Path("Fotos");
    for (const char* folder : {"", "/sub", "/sub/deep", "/empty"})
        EXPECT_EQ(::mkdir((root + folder).c_str(), 0755), 0);
    WriteFileBytes(root + "/a.txt", "alpha");
    WriteFileBytes(root + "/sub/b.bin", kBig);
    WriteFileBytes(root + "/sub/deep/c.txt", "");
    WriteFileBytes(root + "/日本語の名前.txt", "名前");
    WriteFileBytes(dir.Path("outside.txt"), "not to be taken");
    // in and sub/up stay inside the root, sub/dangling points at nothing, out climbs above the
    // root and sub/abs is absolute; the pipe is a FIFO. Only in and sub/up appear in kArchived.
    EXPECT_EQ(::symlink("sub/b.bin", (root + "/in").c_str()), 0);
    EXPECT_EQ(::symlink("../a.txt", (root + "/sub/up").c_str()), 0);
    EXPECT_EQ(::symlink("nothing", (root + "/sub/dangling").c_str()), 0);
    EXPECT_EQ(::symlink("../outside.txt", (root + "/out").c_str()), 0);
    EXPECT_EQ(::symlink("/etc/hostname", (root + "/sub/abs").c_str()), 0);
    EXPECT_EQ(::mkfifo((root + "/pipe").c_str(), 0600), 0);
    return root;
}

// Expected archive content keyed by relative path: "d" is a folder, "f:" is followed by the file
// bytes, "l:" by the link target exactly as written.
const Tree kArchived = {
    {"a.txt", "f:alpha"},
    {"empty", "d"},
    {"in", "l:sub/b.bin"},
    {"sub", "d"},
    {"sub/b.bin", "f:" + kBig},
    {"sub/deep", "d"},
    {"sub/deep/c.txt", "f:"},
    {"sub/up", "l:../a.txt"},
    {"日本語の名前.txt", "f:名前"},
};

// Each test runs twice, with SetNamedTempFilesForTesting off and on; TearDown turns it off again.
class FolderArchiveTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { SetNamedTempFilesForTesting(GetParam()); }
    void TearDown() override { SetNamedTempFilesForTesting(false); }
    TestDataDir dir;
};

TEST_P(FolderArchiveTest, HoldsTheFolderAndLeavesNoNamedFile)
{
    const std::string folder = MakeFolder(dir);
    const std::string scratch = dir.Path("scratch");
    ASSERT_EQ(::mkdir(scratch.c_str(), 0700), 0);
    const Tree before = ReadTree(dir.Root());

    FolderArchive archive;
    // A trailing slash on the folder still yields the stored name Fotos.zip.
    Outcome made = ArchiveFolder(folder + "/", scratch, archive);
    ASSERT_TRUE(made.Ok()) << made.cause;
    EXPECT_EQ(archive.storedName, "Fotos.zip");
    // The archive is reached through its descriptor's /proc/self/fd entry, and its offset is 0 so
    // a reader starts at the first byte.
    EXPECT_EQ(archive.path, "/proc/self/fd/" + std::to_string(archive.file.Get()));
    EXPECT_EQ(::lseek(archive.file.Get(), 0, SEEK_CUR), 0);
    // Left-out entries are given by relative path in sorted order.
    EXPECT_EQ(archive.skipped, (std::vector<std::string>{"out", "pipe", "sub/abs", "sub/dangling"}));
    struct stat st {};
    ASSERT_EQ(::fstat(archive.file.Get(), &st), 0);
    // A link count of 0 means no folder holds a name for the file, in both runs of the parameter.
    EXPECT_EQ(st.st_nlink, 0u) << "the archive has a name";
    EXPECT_EQ(static_cast<uint64_t>(st.st_size), archive.size);

    EXPECT_EQ(ReadZip(archive.path), kArchived);
    // Nothing new anywhere: not in the scratch folder, not beside the folder.
    EXPECT_EQ(ReadTree(dir.Root()), before);
}

TEST_P(FolderArchiveTest, StoppedOrFailedRunLeavesNothing)
{
    const std::string folder = MakeFolder(dir);
    const Tree before = ReadTree(dir.Root());
    int polls = 0;
    FolderArchive archive;
    // The cancel poll returns true from its fourth call on; the run stops, reports cancelled and
    // no longer holds a valid file.
    Outcome stopped = ArchiveFolder(folder, dir.Root(), archive, [&polls] { return ++polls > 3; });
    EXPECT_FALSE(stopped.Ok());
    EXPECT_TRUE(archive.cancelled);
    EXPECT_FALSE(archive.file.Valid());
    EXPECT_EQ(ReadTree(dir.Root()), before);

    // The same FolderArchive is reused: cancelled is cleared, and the outcome carries ENOENT and
    // the missing path.
    Outcome missing = ArchiveFolder(dir.Path("nothing"), dir.Root(), archive);
    EXPECT_EQ(missing.message, Str::FolderArchiveFailed);
    EXPECT_EQ(missing.error, ENOENT);
    EXPECT_NE(missing.cause.find(dir.Path("nothing")), std::string::npos) << missing.cause;
    EXPECT_FALSE(archive.cancelled);
    EXPECT_EQ(ReadTree(dir.Root()), before);
}

INSTANTIATE_TEST_SUITE_P(UnnamedAndFallback, FolderArchiveTest, ::testing::Bool());

class FolderRoundTrip : public CInstalledKeyTest {};

// The container holds the folder as a zip: decrypting proposes Fotos.zip, and extracting it
// creates Fotos beside it with the same tree.
TEST_F(FolderRoundTrip, ContainerOpensToTheSameFolder)
{
    const std::string folder = MakeFolder(dir);
    const std::string sent = dir.Path("sent");
    ASSERT_EQ(::mkdir(sent.c_str(), 0700), 0);
    CCryptJob job;
    ASSERT_TRUE(EncryptFolder(folder, sent + "/Fotos.enj", *publicKey, &job)) << job.cause;
    EXPECT_EQ(SortedNames(sent), std::vector<std::string>{"Fotos.enj"});
    EXPECT_TRUE(job.storedName.empty());

    const std::string got = dir.Path("got");
    ASSERT_EQ(::mkdir(got.c_str(), 0700), 0);
    RecordingAsker asker(got + "/Fotos.zip");
    ASSERT_TRUE(DecryptFile(sent + "/Fotos.enj", asker, list));
    EXPECT_EQ(asker.proposed, "Fotos.zip");

    std::string extracted;
    Outcome opened = ExtractArchive(got + "/Fotos.zip", "", extracted);
    ASSERT_TRUE(opened.Ok()) << opened.cause;
    EXPECT_EQ(extracted, got + "/Fotos");
    EXPECT_EQ(ReadTree(extracted + "/"), kArchived);
    EXPECT_EQ(SortedNames(got), (std::vector<std::string>{"Fotos", "Fotos.zip"}));
}

// On failure the job names the folder path as given, not the descriptor path of the archive, and
// no container is left behind.
TEST_F(FolderRoundTrip, FailureNamesTheFolderNotTheDescriptor)
{
    CCryptJob job;
    EXPECT_FALSE(EncryptFolder(dir.Path("gone"), dir.Path("gone.enj"), *publicKey, &job));
    EXPECT_EQ(job.failureKind, CryptFailureKind::System);
    EXPECT_EQ(job.systemError, ENOENT);
    EXPECT_EQ(job.failedPath, dir.Path("gone"));
    EXPECT_FALSE(PathExists(dir.Path("gone.enj")));
}

}  // namespace
