// What a caller asks of a run and learns from it: no replacing unless
// allowed, the cause of a failure, progress, cancel; the worker pool and the
// check of the stored total.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "crypto/ChunkCipher.h"
#include "crypto/EncryptedFile.h"
#include "crypto/FileCrypt.h"
#include "crypto/RsaKey.h"
#include "crypto/WorkerPool.h"
#include "tests/crypto/ContainerBytes.h"
#include "tests/crypto/TestKeys.h"
#include "tests/support/TestDataDir.h"
#include "util/FileUtil.h"

namespace {

class CryptJobTest : public CInstalledKeyTest {
protected:
    void TearDown() override { CWorkerPool::SetThreadStartHookForTesting(nullptr); }

    std::string EncryptBytes(const std::string& plain, CCryptJob* job = nullptr)
    {
        WriteFileBytes(source, plain);
        std::string container = dir.Path("made.enj");
        DeleteFileForce(container);
        EXPECT_TRUE(EncryptFile(source, container, *publicKey, job));
        return ReadFileBytes(container);
    }

    bool DecryptBytes(const std::string& bytes, CCryptJob* job = nullptr)
    {
        std::string path = dir.Path("input.enj");
        WriteFileBytes(path, bytes);
        RecordingAsker asker(output);
        return DecryptFile(path, asker, list, job);
    }

    // The first key entry again, holding another total.
    std::string WithTotal(ParsedContainer parts, uint32_t total)
    {
        std::string piece = Be32(total) + std::string(reinterpret_cast<const char*>(publicKey->DataKeyBlock()) + 4, 12);
        CRsaOaep oaep;
        EXPECT_TRUE(oaep.InitEncrypt(key.get()));
        const unsigned char* out = nullptr;
        size_t length = 0;
        EXPECT_TRUE(oaep.Encrypt(reinterpret_cast<const unsigned char*>(piece.data()), piece.size(), out, length));
        parts.keyEntries[0].assign(reinterpret_cast<const char*>(out), length);
        return BuildContainer(parts);
    }

    // Nothing but the files a test made: no output, nothing in temp/.
    std::vector<std::string> Left()
    {
        std::vector<std::string> names = FileNamesIn(dir.Root());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The container written again record by record, through the writer's
    // AddRecord packing.
    std::string ThroughSerialWriter(const ParsedContainer& parts)
    {
        const std::string path = dir.Path("serial.enj");
        DeleteFileForce(path);
        CEncryptedFile file;
        EXPECT_TRUE(file.OpenForWriting(path));
        EXPECT_TRUE(file.SetName("source.bin"));
        file.SetIdentifier(parts.header.substr(26, 32));
        const std::string& h = parts.header;
        CTimeRecord time{ReadBe16(h, 12), ReadBe16(h, 14), ReadBe16(h, 16), ReadBe16(h, 18),
                         ReadBe16(h, 20), ReadBe16(h, 22), ReadBe16(h, 24)};
        EXPECT_TRUE(file.WriteHeader(time));
        EXPECT_TRUE(file.OpenDataTemp());
        for (const auto& records : parts.records)
            for (const ParsedRecord& r : records)
                EXPECT_TRUE(file.AddRecord(reinterpret_cast<const unsigned char*>(r.wrapped.data()), r.wrapped.size(),
                                           reinterpret_cast<const unsigned char*>(r.plain.data()), r.plain.size()));
        std::string entries;
        for (const std::string& entry : parts.keyEntries)
            entries += Be32(static_cast<uint32_t>(entry.size())) + entry;
        EXPECT_TRUE(file.FlushBlock());
        EXPECT_TRUE(file.WriteBody(reinterpret_cast<const unsigned char*>(entries.data()), entries.size()));
        EXPECT_TRUE(file.Close());
        return ReadFileBytes(path);
    }

    // The plaintext of every record of the last container made, with its own key.
    std::vector<std::string> Chunks(const ParsedContainer& parts)
    {
        const unsigned char* block = publicKey->DataKeyBlock();
        CChunkCipher cipher;
        EXPECT_TRUE(cipher.Init(false, block + 4, block + 36));
        CRsaOaep oaep;
        EXPECT_TRUE(oaep.InitDecrypt(key.get()));
        std::vector<std::string> chunks;
        for (const auto& records : parts.records) {
            for (const ParsedRecord& r : records) {
                unsigned char head[128];
                size_t headLength = 0;
                EXPECT_TRUE(oaep.Decrypt(reinterpret_cast<const unsigned char*>(r.wrapped.data()), r.wrapped.size(),
                                         head, sizeof head, headLength));
                std::string ciphertext = std::string(reinterpret_cast<const char*>(head), headLength) + r.plain;
                std::string plain(ciphertext.size() + 16, '\0');
                size_t length = 0;
                EXPECT_TRUE(cipher.Run(reinterpret_cast<const unsigned char*>(ciphertext.data()), ciphertext.size(),
                                       reinterpret_cast<unsigned char*>(plain.data()), length));
                plain.resize(length);
                chunks.push_back(plain);
            }
        }
        return chunks;
    }

    std::string source = dir.Path("source.bin");
};

TEST_F(CryptJobTest, AnOutputThatAppearsBeforeTheCommitIsKept)
{
    const std::string plain = RandomBytes(20000);
    const std::string bytes = EncryptBytes(plain);

    CCryptJob job;
    job.beforeCommit = [&] { WriteFileBytes(output, "theirs"); };
    EXPECT_FALSE(DecryptBytes(bytes, &job));
    EXPECT_EQ(ReadFileBytes(output), "theirs");
    EXPECT_EQ(job.systemError, EEXIST);
    EXPECT_EQ(job.cause, output + ": File exists");
    EXPECT_FALSE(job.wasCancelled);
    EXPECT_EQ(dir.TempFileCount(), 0);

    // Allowed to replace, the run replaces it whole.
    job.replaceExisting = true;
    ASSERT_TRUE(DecryptBytes(bytes, &job));
    EXPECT_EQ(ReadFileBytes(output), plain);
    EXPECT_TRUE(job.cause.empty());

    // The same for a container.
    const std::string container = dir.Path("race.enj");
    CCryptJob encryptJob;
    encryptJob.beforeCommit = [&] { WriteFileBytes(container, "theirs"); };
    EXPECT_FALSE(EncryptFile(source, container, *publicKey, &encryptJob));
    EXPECT_EQ(encryptJob.cause, container + ": File exists");
    EXPECT_EQ(ReadFileBytes(container), "theirs");
    std::vector<std::string> expected{"data", "input.enj", "made.enj", "plain.out", "race.enj", "source.bin"};
    EXPECT_EQ(Left(), expected);
}

TEST_F(CryptJobTest, RecordsThatDoNotAddUpToTheStoredTotalAreRefused)
{
    // Three blocks: 15 + 15 + 2 records.
    const std::string plain = RandomBytes(31 * 8192 + 100);
    const ParsedContainer parts = ParseContainer(EncryptBytes(plain));
    ASSERT_TRUE(parts.ok);
    ASSERT_EQ(parts.blocks.size(), 3u);
    auto rebuilt = [&](const std::function<void(std::vector<std::vector<ParsedRecord>>&)>& change) {
        ParsedContainer changed = parts;
        change(changed.records);
        changed.blocks.clear();
        for (const auto& block : changed.records) {
            std::string payload;
            for (const ParsedRecord& r : block)
                payload += RecordBytes(r.wrapped, r.plain);
            if (!payload.empty())
                changed.blocks.push_back(payload);
        }
        return BuildContainer(changed);
    };
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"cut at a block boundary", rebuilt([](auto& blocks) { blocks.pop_back(); })},
        {"record dropped", rebuilt([](auto& blocks) { blocks[1].erase(blocks[1].begin() + 3); })},
        {"record repeated", rebuilt([](auto& blocks) { blocks[0].push_back(blocks[0][0]); })},
        {"block repeated", rebuilt([](auto& blocks) { blocks.insert(blocks.begin(), blocks[0]); })},
    };
    for (const Case& c : cases) {
        WriteFileBytes(output, "existing");
        CCryptJob job;
        job.replaceExisting = true;
        EXPECT_FALSE(DecryptBytes(c.bytes, &job)) << c.what;
        EXPECT_EQ(ReadFileBytes(output), "existing") << c.what;
        // A damaged container has no system cause.
        EXPECT_TRUE(job.cause.empty()) << c.what;
        EXPECT_EQ(job.failureKind, CryptFailureKind::Damaged) << c.what;
        EXPECT_EQ(dir.TempFileCount(), 0) << c.what;
    }
    // The cut container passes once its total says so: the check is what refused it.
    ParsedContainer cut = parts;
    cut.blocks.pop_back();
    uint32_t total = 0;
    for (size_t b = 0; b < 2; ++b)
        for (const ParsedRecord& r : parts.records[b])
            total += static_cast<uint32_t>(16 + r.plain.size());
    CCryptJob job;
    job.replaceExisting = true;
    ASSERT_TRUE(DecryptBytes(WithTotal(cut, total), &job));
    EXPECT_EQ(ReadFileBytes(output), plain.substr(0, 30 * 8192));
}

TEST_F(CryptJobTest, ParallelAndSerialRunsWriteTheSameBytes)
{
    // Sizes around the chunk, block (15 records) and batch (four blocks,
    // 60 chunks, to encrypt; 60 records to decrypt) boundaries, and 64
    // chunks; random bytes make every chunk distinct, so records out of
    // order would show.
    const size_t sizes[] = {0,           1,           8191,        8192,        8193,         15 * 8192 - 1,
                            15 * 8192,   15 * 8192 + 1, 60 * 8192 - 1, 60 * 8192, 60 * 8192 + 1, 64 * 8192 - 1,
                            64 * 8192,   64 * 8192 + 1, 128 * 8192 + 5};
    for (size_t size : sizes) {
        const std::string plain = RandomBytes(size);
        CWorkerPool::SetThreadStartHookForTesting(nullptr);
        const std::string parallelBytes = EncryptBytes(plain);
        const ParsedContainer parallel = ParseContainer(parallelBytes);
        // The record by record writer, given the same records, writes the same bytes.
        EXPECT_TRUE(ThroughSerialWriter(parallel) == parallelBytes) << size;
        const std::vector<std::string> parallelChunks = Chunks(parallel);
        CWorkerPool::SetThreadStartHookForTesting([] { return false; });
        const std::string serialBytes = EncryptBytes(plain);
        const ParsedContainer serial = ParseContainer(serialBytes);
        const std::vector<std::string> serialChunks = Chunks(serial);
        ASSERT_TRUE(parallel.ok && serial.ok) << size;
        // Each run draws its own key: the layouts are the same, and each
        // record holds its own chunk, in order.
        ASSERT_EQ(parallel.size, serial.size) << size;
        ASSERT_EQ(parallel.blocks.size(), serial.blocks.size()) << size;
        for (size_t b = 0; b < serial.blocks.size(); ++b)
            EXPECT_EQ(parallel.blocks[b].size(), serial.blocks[b].size()) << size;
        std::vector<std::string> expected;
        for (size_t at = 0; at < size; at += 8192)
            expected.push_back(plain.substr(at, 8192));
        EXPECT_TRUE(parallelChunks == expected) << size;
        EXPECT_TRUE(serialChunks == expected) << size;
        // Decrypted serially and in parallel, both give the source back.
        CCryptJob job;
        job.replaceExisting = true;
        ASSERT_TRUE(DecryptBytes(serialBytes, &job)) << size;
        EXPECT_EQ(ReadFileBytes(output), plain) << size;
        CWorkerPool::SetThreadStartHookForTesting(nullptr);
        ASSERT_TRUE(DecryptBytes(serialBytes, &job)) << size;
        EXPECT_EQ(ReadFileBytes(output), plain) << size;
    }
}

TEST_F(CryptJobTest, AThreadThatCannotStartLeavesItsWorkToTheOthers)
{
    EXPECT_GE(CWorkerPool::UsableCpus(), 1u);
    // The second start fails: one thread does all; none at all: the caller does.
    for (int allowed : {1, 0}) {
        int starts = 0;
        CWorkerPool::SetThreadStartHookForTesting([&] { return starts++ < allowed; });
        CWorkerPool pool(4);
        EXPECT_EQ(pool.HasThreads(), allowed > 0);
        EXPECT_EQ(pool.Workers(), 1u);
        const std::string plain = RandomBytes(200000);
        CCryptJob job;
        job.replaceExisting = true;
        ASSERT_TRUE(DecryptBytes(EncryptBytes(plain), &job)) << allowed;
        EXPECT_EQ(ReadFileBytes(output), plain);
        EXPECT_EQ(dir.TempFileCount(), 0);
    }
}

TEST_F(CryptJobTest, ProgressRisesToTheTotalAndCancelLeavesNothing)
{
    const std::string plain = RandomBytes(3 * 64 * 8192 + 77);
    std::vector<std::pair<uint64_t, uint64_t>> seen;
    CCryptJob job;
    job.progress = [&](uint64_t done, uint64_t total) { seen.emplace_back(done, total); };
    const std::string bytes = EncryptBytes(plain, &job);
    auto check = [&](uint64_t expectedTotal) {
        ASSERT_GE(seen.size(), 3u);
        for (size_t i = 1; i < seen.size(); ++i) {
            EXPECT_GE(seen[i].first, seen[i - 1].first);
            EXPECT_EQ(seen[i].second, expectedTotal);
        }
        EXPECT_EQ(seen.back().first, expectedTotal);
    };
    check(plain.size());
    seen.clear();
    job.replaceExisting = true;
    ASSERT_TRUE(DecryptBytes(bytes, &job));
    check(bytes.size());

    // Cancelled after the first batch, and before any: no output, no cause.
    for (int batches : {1, 0}) {
        int polls = 0;
        CCryptJob cancel;
        cancel.cancelled = [&] { return polls++ >= batches; };
        DeleteFileForce(output);
        EXPECT_FALSE(DecryptBytes(bytes, &cancel));
        EXPECT_TRUE(cancel.wasCancelled);
        EXPECT_TRUE(cancel.cause.empty());
        EXPECT_FALSE(PathExists(output));
        polls = 0;
        cancel.wasCancelled = false;
        const std::string container = dir.Path("cancelled.enj");
        EXPECT_FALSE(EncryptFile(source, container, *publicKey, &cancel));
        EXPECT_TRUE(cancel.wasCancelled);
        EXPECT_FALSE(PathExists(container));
        EXPECT_EQ(dir.TempFileCount(), 0);
    }
}

TEST_F(CryptJobTest, OddSourceNamesNeverFailAnEncryption)
{
    struct Case {
        std::string name;
        std::string stored;
    };
    // Bytes that are no UTF-8 become U+FFFD (3 bytes each), so 200 of them
    // pass the 259-byte limit and are cut before the extension.
    auto replacements = [](int count) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += "\xEF\xBF\xBD";
        return text;
    };
    const Case cases[] = {
        {"caf\xE9.txt", "caf\xEF\xBF\xBD.txt"},
        {std::string(200, '\xFF') + ".txt", replacements(85) + ".txt"},
        {std::string(100, 'a') + std::string(150, '\xFE') + ".gz", std::string(100, 'a') + replacements(52) + ".gz"},
    };
    for (const Case& c : cases) {
        const std::string path = dir.Path(c.name);
        WriteFileBytes(path, "odd");
        const std::string container = dir.Path("odd.enj");
        DeleteFileForce(container);
        ASSERT_TRUE(EncryptFile(path, container, *publicKey)) << c.stored;
        RecordingAsker asker(output);
        ASSERT_TRUE(DecryptFile(container, asker, list)) << c.stored;
        EXPECT_EQ(asker.proposed, c.stored);
        EXPECT_LE(asker.proposed.size(), 259u);
        DeleteFileForce(path);
    }
}

TEST_F(CryptJobTest, FailuresOfTheSystemNameTheirCause)
{
    const std::string bytes = EncryptBytes("plain");
    CCryptJob job;
    RecordingAsker asker(dir.Path("no/such/folder/out"));
    WriteFileBytes(dir.Path("in.enj"), bytes);
    EXPECT_FALSE(DecryptFile(dir.Path("in.enj"), asker, list, &job));
    EXPECT_EQ(job.cause, dir.Path("no/such/folder/out") + ": No such file or directory");
    EXPECT_EQ(job.failureKind, CryptFailureKind::System);

    EXPECT_FALSE(DecryptFile(dir.Path("missing.enj"), asker, list, &job));
    EXPECT_EQ(job.cause, dir.Path("missing.enj") + ": No such file or directory");
    EXPECT_EQ(job.failureKind, CryptFailureKind::System);

    EXPECT_FALSE(EncryptFile(dir.Path("missing"), dir.Path("x.enj"), *publicKey, &job));
    EXPECT_EQ(job.cause, dir.Path("missing") + ": No such file or directory");
    EXPECT_EQ(job.failureKind, CryptFailureKind::System);
    EXPECT_FALSE(PathExists(dir.Path("x.enj")));
}

// Without a system cause a failure still says what went wrong: no pair for
// the container's identifier (which it keeps), a damaged container, or a
// file that is no container at all.
TEST_F(CryptJobTest, AFailureSaysWhatKindItWas)
{
    EvpPkeyPtr otherKey = LoadFixtureKey("rsa2048-b.pem");
    const std::string unknownIdentifier = FreshIdentifier();
    auto madeFor = [&](const std::string& id) {
        std::unique_ptr<CPublicKey> other = PublicKeyFor(otherKey.get(), id);
        WriteFileBytes(source, "for someone else");
        const std::string path = dir.Path("other.enj");
        DeleteFileForce(path);
        EXPECT_TRUE(EncryptFile(source, path, *other));
        return ReadFileBytes(path);
    };
    std::string undated = EncryptBytes("a date of zeros");
    undated.replace(12, 14, std::string(14, '\0'));
    struct Case {
        const char* what;
        std::string bytes;
        CryptFailureKind kind;
        std::string identifier;
    };
    const Case cases[] = {
        {"no pair for its identifier", madeFor(unknownIdentifier), CryptFailureKind::NoKeyPair, unknownIdentifier},
        {"another pair under our identifier", madeFor(identifier), CryptFailureKind::Damaged, ""},
        {"a date of zeros", undated, CryptFailureKind::Damaged, ""},
        {"text", "just a line of text, longer than any container header is\n", CryptFailureKind::NotContainer, ""},
        {"nothing at all", "", CryptFailureKind::NotContainer, ""},
    };
    CCryptJob job;
    for (const Case& c : cases) {
        EXPECT_FALSE(DecryptBytes(c.bytes, &job)) << c.what;
        EXPECT_EQ(job.failureKind, c.kind) << c.what;
        EXPECT_EQ(job.identifier, c.identifier) << c.what;
        EXPECT_TRUE(job.cause.empty()) << c.what;
        EXPECT_FALSE(PathExists(output)) << c.what;
    }
    // The next run starts afresh.
    ASSERT_TRUE(DecryptBytes(EncryptBytes("fine"), &job));
    EXPECT_EQ(job.failureKind, CryptFailureKind::Unknown);
    EXPECT_TRUE(job.identifier.empty());
}

TEST_F(CryptJobTest, ASourceThatChangesWhileItIsReadIsReadToItsNewEnd)
{
    // Several batches, so that batches not yet started see the change made
    // when the first has been written.
    const std::string plain = RandomBytes(6 * 60 * 8192 + 5);
    const std::string more = RandomBytes(100000);
    const std::string container = dir.Path("changed.enj");
    CCryptJob job;
    bool changed = false;
    job.progress = [&](uint64_t done, uint64_t) {
        if (done > 0 && !changed) {
            changed = true;
            int fd = ::open(source.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::write(fd, more.data(), more.size()), static_cast<ssize_t>(more.size()));
            ::close(fd);
        }
    };
    WriteFileBytes(source, plain);
    ASSERT_TRUE(EncryptFile(source, container, *publicKey, &job));
    ASSERT_TRUE(changed);
    job.progress = nullptr;
    job.replaceExisting = true;
    ASSERT_TRUE(DecryptBytes(ReadFileBytes(container), &job));
    EXPECT_TRUE(ReadFileBytes(output) == plain + more);
    // Only the last chunk is short, as when the file is read in one go.
    const std::vector<std::string> chunks = Chunks(ParseContainer(ReadFileBytes(container)));
    ASSERT_EQ(chunks.size(), (plain.size() + more.size() + 8191) / 8192);
    for (size_t i = 0; i + 1 < chunks.size(); ++i)
        EXPECT_EQ(chunks[i].size(), 8192u) << i;

    // Cut short: the bytes counted on are gone, and the run says so. Cut
    // far back, and just before the end of the whole chunks.
    for (size_t cutTo : {size_t{8192}, plain.size() - 1000}) {
        DeleteFileForce(container);
        changed = false;
        job.progress = [&](uint64_t done, uint64_t) {
            if (done > 0 && !changed) {
                changed = true;
                ASSERT_EQ(::truncate(source.c_str(), static_cast<off_t>(cutTo)), 0);
            }
        };
        WriteFileBytes(source, plain);
        EXPECT_FALSE(EncryptFile(source, container, *publicKey, &job)) << cutTo;
        EXPECT_EQ(job.cause, source + ": No data available") << cutTo;
        EXPECT_FALSE(PathExists(container));
        EXPECT_EQ(dir.TempFileCount(), 0);
    }
}

TEST_F(CryptJobTest, SourcesWithoutATrueSizeAreReadToTheirEnd)
{
    // A pipe has no size; a file of /proc says 0 and has bytes.
    const std::string plain = RandomBytes(3 * 60 * 8192 + 1234);
    const std::string fifo = dir.Path("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] { WriteFileBytes(fifo, plain); });
    const std::string container = dir.Path("piped.enj");
    bool ok = EncryptFile(fifo, container, *publicKey, nullptr);
    writer.join();
    ASSERT_TRUE(ok);
    CCryptJob job;
    job.replaceExisting = true;
    ASSERT_TRUE(DecryptBytes(ReadFileBytes(container), &job));
    EXPECT_TRUE(ReadFileBytes(output) == plain);

    DeleteFileForce(container);
    ASSERT_TRUE(EncryptFile("/proc/version", container, *publicKey, nullptr));
    ASSERT_TRUE(DecryptBytes(ReadFileBytes(container), &job));
    EXPECT_FALSE(ReadFileBytes(output).empty());
    EXPECT_EQ(ReadFileBytes(output), ReadFileBytes("/proc/version"));
}

TEST(WorkerPoolTest, QueuedRoundsRunInOrderAndEachCanBeAwaited)
{
    for (size_t threads : {0, 1, 3}) {
        int starts = 0;
        CWorkerPool::SetThreadStartHookForTesting([&] { return starts++ < static_cast<int>(threads); });
        CWorkerPool pool(3);
        CWorkerPool::SetThreadStartHookForTesting(nullptr);
        // Three rounds queued at once; each task notes when it ran.
        std::atomic<int> clock{0};
        std::vector<int> ranAt[3];
        CWorkerPool::Round rounds[3];
        for (int r = 0; r < 3; ++r) {
            ranAt[r].assign(50, -1);
            rounds[r] = pool.Start(50, [&, r](size_t, size_t i) {
                std::this_thread::sleep_for(std::chrono::microseconds(100));
                ranAt[r][i] = clock++;
            });
        }
        // Waiting for the last round first is allowed and the others still finish.
        pool.Wait(rounds[2]);
        for (int i : ranAt[2])
            EXPECT_GE(i, 0) << threads;
        pool.Wait(rounds[0]);
        pool.Wait(rounds[1]);
        // Tasks are handed out round by round: every task of a round starts
        // before any of a later round (a task may still end after it).
        for (int r = 0; r < 2; ++r)
            EXPECT_LT(*std::min_element(ranAt[r].begin(), ranAt[r].end()),
                      *std::min_element(ranAt[r + 1].begin(), ranAt[r + 1].end()))
                << threads;
        EXPECT_EQ(clock.load(), 150) << threads;
    }
}

}  // namespace
