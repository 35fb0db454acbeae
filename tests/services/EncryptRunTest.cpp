// A run of many files with group commit encrypts the small ones ahead, side
// by side on the other cores: each is still reported at its own turn, as if
// it ran then, and one the caller passes over, fails or never asks for
// leaves nothing behind.
#include <gtest/gtest.h>

#include "crypto/FileCrypt.h"
#include "services/EncryptRun.h"
#include "tests/crypto/TestKeys.h"
#include "tests/support/TestDataDir.h"
#include "util/FileUtil.h"

namespace {

class EncryptRunTest : public CInstalledKeyTest {
protected:
    // Sources of the given sizes, each its own bytes; the run's plan for them into out.
    std::unique_ptr<CEncryptRun> Plan(const std::vector<size_t>& sizes,
                                      const std::vector<std::string>& destinations = {"me"})
    {
        EXPECT_TRUE(EnsureFolder(sources) && EnsureFolder(out));
        std::vector<std::string> paths;
        for (size_t i = 0; i < sizes.size(); ++i) {
            std::string bytes(sizes[i], '\0');
            for (size_t k = 0; k < bytes.size(); ++k)
                bytes[k] = static_cast<char>((k * 131 + i * 7 + k / 8192) & 0xff);
            paths.push_back(sources + "f" + std::to_string(i) + ".bin");
            WriteFileBytes(paths.back(), bytes);
            plain.push_back(bytes);
        }
        auto run = std::make_unique<CEncryptRun>(paths, destinations, out, false);
        run->SetGroupCommit(true);
        return run;
    }

    // Encrypts the job; what its progress said last.
    Outcome Encrypt(CEncryptRun& run, size_t j, std::pair<uint64_t, uint64_t>* last = nullptr)
    {
        CCryptJob job;
        job.progress = [last](uint64_t done, uint64_t total) {
            if (last)
                *last = {done, total};
        };
        return run.Encrypt(j, *publicKey, job);
    }

    void ExpectDecryptsTo(const std::string& container, const std::string& bytes)
    {
        DeleteFileForce(output);
        RecordingAsker asker(output);
        ASSERT_TRUE(DecryptFile(container, asker, list)) << container;
        EXPECT_TRUE(ReadFileBytes(output) == bytes) << container;
    }

    std::string sources = dir.Path("sources/");
    std::string out = dir.Path("out/");
    std::vector<std::string> plain;
};

// Files of every shape, a large one among them that runs on its own: each
// ends its progress whole at its turn, and every container decrypts to its
// source.
TEST_F(EncryptRunTest, EveryFileIsToldAtItsTurnAndDecryptsWhole)
{
    const std::vector<size_t> sizes = {0, 1, 8192, 8193, 1 << 20, (17 << 20) + 5, 300000, 5, 1 << 20, 65536};
    std::unique_ptr<CEncryptRun> run = Plan(sizes);
    for (size_t j = 0; j < sizes.size(); ++j) {
        std::pair<uint64_t, uint64_t> last{1, 0};
        ASSERT_TRUE(Encrypt(*run, j, &last).Ok()) << j;
        EXPECT_EQ(run->StateOf(j), CEncryptRun::State::Staged) << j;
        if (sizes[j] > 0) {
            EXPECT_EQ(last, std::make_pair(uint64_t{sizes[j]}, uint64_t{sizes[j]})) << j;
        }
    }
    for (const auto& [j, outcome] : run->CommitStaged())
        EXPECT_TRUE(outcome.Ok()) << j;
    run->Finish();
    ASSERT_EQ(run->Tally(), CEncryptRun::Result::AllWritten);
    EXPECT_EQ(FileNamesIn(out).size(), sizes.size());
    for (size_t j = 0; j < sizes.size(); ++j)
        ExpectDecryptsTo(run->Jobs()[j].output, plain[j]);
}

// Files started ahead that are failed, passed over or never asked for, and
// those after a cancelled one, are not written; the others are.
TEST_F(EncryptRunTest, FilesStartedAheadButNotAskedForLeaveNothing)
{
    std::unique_ptr<CEncryptRun> run = Plan({1 << 20, 1 << 20, 1 << 20, 1 << 20, 1 << 20, 1 << 20, 1 << 20});
    ASSERT_TRUE(Encrypt(*run, 0).Ok());
    run->Fail(1);
    // 2 is passed over.
    ASSERT_TRUE(Encrypt(*run, 3).Ok());
    CCryptJob cancelled;
    cancelled.cancelled = [] { return true; };
    EXPECT_FALSE(run->Encrypt(4, *publicKey, cancelled).Ok());
    EXPECT_TRUE(cancelled.wasCancelled);
    run->CommitStaged();
    // 5 and 6 may have been started ahead; they are never asked for.
    run->Finish();
    EXPECT_EQ(FileNamesIn(out), (std::vector<std::string>{"f0.enj", "f3.enj"}));
    EXPECT_EQ(run->StateOf(2), CEncryptRun::State::Pending);
    EXPECT_EQ(run->StateOf(4), CEncryptRun::State::Failed);
    ExpectDecryptsTo(out + "f3.enj", plain[3]);
}

// A destination whose key cannot wrap (started ahead for its later files):
// each of its files fails at its own turn, told as a run without files ahead
// tells it, and nothing of it stays; the other destination's files are written.
TEST_F(EncryptRunTest, AFailureAheadIsToldAtItsTurnAsWithoutIt)
{
    CPublicKey unusable(identifier);
    std::vector<std::vector<Outcome>> told;
    for (bool group : {true, false}) {
        ASSERT_TRUE(DeleteFolderTree(out));
        plain.clear();
        std::unique_ptr<CEncryptRun> run = Plan({1 << 20, 1 << 20, 1 << 20, 1 << 20}, {"me", "unusable"});
        run->SetGroupCommit(group);
        std::vector<Outcome> outcomes;
        for (size_t j = 0; j < run->Jobs().size(); ++j) {
            CCryptJob job;
            outcomes.push_back(run->Encrypt(j, j % 2 == 0 ? *publicKey : unusable, job));
            EXPECT_EQ(outcomes.back().Ok(), j % 2 == 0) << j;
        }
        run->CommitStaged();
        run->Finish();
        EXPECT_EQ(FileNamesIn(out), (std::vector<std::string>{"me"}));
        EXPECT_EQ(FileNamesIn(out + "me/").size(), 4u);
        ExpectDecryptsTo(out + "me/f3.enj", plain[3]);
        told.push_back(outcomes);
    }
    for (size_t j = 0; j < told[0].size(); ++j) {
        EXPECT_EQ(told[0][j].message, told[1][j].message) << j;
        EXPECT_EQ(told[0][j].cause, told[1][j].cause) << j;
    }
}

}  // namespace
