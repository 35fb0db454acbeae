// Decryption of a container: this thread reads batches of data blocks while
// workers unwrap and decrypt their records, and writes the plaintext in order.
#include "crypto/FileCrypt.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

#include <openssl/crypto.h>

#include "crypto/ByteOrder.h"
#include "crypto/ChunkCipher.h"
#include "crypto/ContainerData.h"
#include "crypto/ContainerFormat.h"
#include "crypto/CryptRun.h"
#include "crypto/EncryptedFile.h"
#include "crypto/KeyBlock.h"
#include "crypto/KeyPairSource.h"
#include "crypto/RsaKey.h"
#include "crypto/WorkerPool.h"
#include "util/FdIo.h"
#include "util/FileUtil.h"
#include "util/TempFiles.h"

namespace {

// Records decrypted per batch: enough to keep every core busy, small enough
// for a few MiB of buffers in all.
constexpr size_t kDecryptBatch = 60;

// What one worker needs for decrypting: its own OAEP context and cipher.
struct DecryptWorker {
    CRsaOaep unwrap;
    CChunkCipher cipher;
    unsigned char head[Enj::kMaxUnwrappedPiece];
};

// A few data blocks, their records and what they decrypt to.
struct DecryptBatch {
    std::vector<std::unique_ptr<unsigned char[]>> blocks;
    std::vector<CRecordView> records;
    std::vector<size_t> outAt;
    std::vector<size_t> produced;
    std::vector<uint32_t> cipherLength;
    CRawBuffer plain;
    long long readOffset = 0;
    std::atomic<bool> failed{false};
};

// Unwraps the head of record i and decrypts the whole chunk.
void DecryptRecord(DecryptWorker& worker, DecryptBatch& batch, size_t i)
{
    const CRecordView& record = batch.records[i];
    size_t head = 0;
    size_t produced = 0;
    // Only a record without a plain part wraps more or less than the first 16 bytes.
    if (!worker.unwrap.Decrypt(record.wrapped, record.wrappedLength, worker.head, sizeof worker.head, head) ||
        head < 1 || (record.plainLength > 0 && head != Enj::kWrappedPrefix) ||
        !worker.cipher.RunParts(worker.head, head, record.plain, record.plainLength,
                                batch.plain.data() + batch.outAt[i], produced)) {
        batch.failed = true;
        return;
    }
    batch.produced[i] = produced;
    batch.cipherLength[i] = static_cast<uint32_t>(head + record.plainLength);
}

// Reads data blocks until the batch holds enough records or the data ends
// (end is set then). False for a container that is damaged or unreadable.
bool ReadBatch(CEncryptedFile& container, DecryptBatch& batch, bool& end)
{
    batch.records.clear();
    size_t blocks = 0;
    while (!end && batch.records.size() < kDecryptBatch) {
        if (blocks == batch.blocks.size())
            batch.blocks.push_back(std::make_unique<unsigned char[]>(Enj::kMaxBlock));
        long length = container.ReadBlock(batch.blocks[blocks].get());
        if (length < 0)
            return false;
        if (length == 0) {
            end = true;
            break;
        }
        CRecordWalker walker(batch.blocks[blocks].get(), static_cast<size_t>(length));
        CRecordView record;
        int step;
        while ((step = walker.Next(record)) == 1)
            batch.records.push_back(record);
        if (step < 0)
            return false;
        ++blocks;
    }
    // Each record's plaintext is no longer than its ciphertext.
    size_t count = batch.records.size();
    batch.outAt.resize(count);
    batch.produced.assign(count, 0);
    batch.cipherLength.assign(count, 0);
    size_t at = 0;
    for (size_t i = 0; i < count; ++i) {
        batch.outAt[i] = at;
        at += batch.records[i].plainLength + Enj::kMaxUnwrappedPiece;
    }
    batch.plain.resize(at + CChunkCipher::kBlockSize);
    batch.readOffset = container.GetReadOffset();
    return true;
}

// Decrypts every data block into out: the main thread reads the next batch
// and writes the last while the workers unwrap and decrypt. total receives
// the sum of the records' ciphertext lengths, modulo 2^32.
bool DecryptBlocks(CEncryptedFile& container, EVP_PKEY* key, const unsigned char* dataKeyBlock, CStagedFile& out,
                   uint64_t size, uint32_t& total, JobScope& scope)
{
    CWorkerPool pool(WantedWorkers());
    std::vector<DecryptWorker> workers(pool.Workers());
    for (DecryptWorker& worker : workers)
        if (!worker.unwrap.InitDecrypt(key) ||
            !worker.cipher.Init(false, dataKeyBlock + Enj::kAesKeyOffset, dataKeyBlock + Enj::kIvOffset))
            return false;
    DecryptBatch batches[kInFlight];
    CWorkerPool::Round rounds[kInFlight] = {};
    RoundGuard guard{pool};

    // As in encryption: up to kInFlight batches read and queued in order.
    size_t started = 0;
    size_t written = 0;
    bool end = false;
    auto startMore = [&]() -> bool {
        while (!end && started < written + kInFlight) {
            DecryptBatch& batch = batches[started % kInFlight];
            if (!ReadBatch(container, batch, end))
                return scope.FailReading(container);
            if (batch.records.empty())
                break;
            if (started > 0 && scope.Cancelled())
                return false;
            batch.failed = false;
            rounds[started % kInFlight] =
                pool.Start(batch.records.size(), [&workers, target = &batch](size_t w, size_t i) {
                    DecryptRecord(workers[w], *target, i);
                });
            ++started;
        }
        return true;
    };

    scope.Progress(static_cast<uint64_t>(container.GetReadOffset()), size);
    if (!startMore())
        return false;
    std::vector<iovec> pieces;
    while (written < started) {
        DecryptBatch& batch = batches[written % kInFlight];
        pool.Wait(rounds[written % kInFlight]);
        // A record that does not unwrap or decrypt (bad padding).
        if (batch.failed)
            return scope.FailAs(CryptFailureKind::Damaged);
        // The pieces go out in record order, in one write.
        pieces.clear();
        for (size_t i = 0; i < batch.records.size(); ++i) {
            if (batch.produced[i] > 0)
                pieces.push_back({batch.plain.data() + batch.outAt[i], batch.produced[i]});
            total += batch.cipherLength[i];
        }
        FdIoResult write = WritevAll(out.Fd(), pieces.data(), pieces.size());
        if (write.Failed())
            return scope.FailSystem(write.error, out.Target());
        ++written;
        scope.Progress(static_cast<uint64_t>(batch.readOffset), size);
        out.StartWriteback();
        TestStopPoint("decrypt-data");
        if (!startMore())
            return false;
    }
    return true;
}

// Whether the file starts with the container's mark: one that does not is
// not a damaged container but something else altogether.
bool BeginsAsContainer(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char start[Enj::kMagicSize];
    ssize_t n = ::pread(fd, start, sizeof start, Enj::kMagicOffset);
    ::close(fd);
    return n == static_cast<ssize_t>(sizeof start) && std::memcmp(start, Enj::kMagic, sizeof start) == 0;
}

// Reads the data from where the container stands to its end and back
// again: framing, wrapped parts and total, without decrypting.
bool CheckData(CEncryptedFile& container, uint32_t total, size_t modulusBytes, JobScope& scope)
{
    const long long dataAt = container.GetReadOffset();
    const ContainerDataWalk walk = WalkContainerData(container, [&scope] { return scope.Cancelled(); });
    if (walk.result == ContainerDataWalk::Cancelled)
        return false;
    if (walk.result != ContainerDataWalk::Ok)
        return scope.FailReading(container);
    if (!DataMatchesKeyBlock(walk, total, static_cast<uint32_t>(modulusBytes)))
        return scope.FailAs(CryptFailureKind::Damaged);
    return container.ReadFrom(dataAt) || scope.FailReading(container);
}

}  // namespace

ISavePathAsker::~ISavePathAsker() = default;

bool ISavePathAsker::UnlockKeyPair(CKeyPair&)
{
    return false;
}

IKeyPairSource::~IKeyPairSource() = default;

std::string ProposedOutputName(const std::string& storedName)
{
    std::string name = BaseName(storedName.substr(0, storedName.find('\0')));
    return name == "." || name == ".." ? std::string() : name;
}

bool DecryptFile(const std::string& containerPath, ISavePathAsker& asker, const IKeyPairSource& keys, CCryptJob* job)
{
    JobScope scope(job);
    CEncryptedFile container;
    CTimeRecord time;
    if (!container.OpenForReading(containerPath))
        return scope.Fail(container.Failure());
    if (!container.ReadHeader(time)) {
        if (!container.Failure().IsSet() && !BeginsAsContainer(containerPath))
            return scope.FailAs(CryptFailureKind::NotContainer);
        return scope.FailReading(container);
    }
    struct stat st {};
    uint64_t size = ::stat(containerPath.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    std::unique_ptr<CKeyPair> pair = keys.LoadByIdentifier(container.GetIdentifier());
    if (!pair) {
        scope.job.identifier = container.GetIdentifier();
        return scope.FailAs(CryptFailureKind::NoKeyPair);
    }
    if (pair->IsLocked() && !asker.UnlockKeyPair(*pair))
        return scope.FailAs(CryptFailureKind::Locked);
    CRsaOaep unwrap;
    if (!unwrap.InitDecrypt(pair->GetKey()))
        return false;
    unsigned char dataKeyBlock[Enj::kDataKeyBlockSize] = {};
    // A key block that does not open with the pair of its identifier was
    // changed, or made for another pair under the same identifier.
    if (!UnwrapKeyBlock(container, unwrap, dataKeyBlock)) {
        OPENSSL_cleanse(dataKeyBlock, sizeof dataKeyBlock);
        return scope.FailReading(container);
    }

    // The whole data once, before the user is asked where to save it.
    if (!CheckData(container, GetBe32(dataKeyBlock + Enj::kTotalOffset), unwrap.ModulusBytes(), scope)) {
        OPENSSL_cleanse(dataKeyBlock, sizeof dataKeyBlock);
        return false;
    }

    std::string output;
    bool asked = asker.AskSavePath(ProposedOutputName(container.GetSourceName()), output) && !output.empty();
    CStagedFile out;
    uint32_t total = 0;
    bool ok = asked && out.Create(output, kSecretFileMode);
    if (asked && !ok)
        scope.Fail(out.Failure());
    ok = ok && DecryptBlocks(container, pair->GetKey(), dataKeyBlock, out, size, total, scope);
    // Records cut off, dropped or repeated no longer add up to the stored total.
    if (ok && total != GetBe32(dataKeyBlock + Enj::kTotalOffset))
        ok = scope.FailAs(CryptFailureKind::Damaged);
    OPENSSL_cleanse(dataKeyBlock, sizeof dataKeyBlock);
    container.Close();
    if (!ok)
        return false;
    // The finished file carries the stored time before it gets its name, so
    // a bad date fails with the output path untouched.
    timespec when{};
    if (!TimeRecordToTimespec(time, when))
        return scope.FailAs(CryptFailureKind::Damaged);
    if (!SetFileTimes(out.Fd(), when))
        return scope.FailSystem(errno, output);
    if (scope.job.beforeCommit)
        scope.job.beforeCommit();
    if (!out.Commit(scope.job.replaceExisting))
        return scope.Fail(out.Failure());
    scope.Progress(size, size);
    return true;
}
