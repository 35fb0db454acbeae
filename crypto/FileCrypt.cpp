#include "crypto/FileCrypt.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <climits>
#include <memory>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

#include <openssl/rand.h>

#include "crypto/ByteOrder.h"
#include "crypto/ChunkCipher.h"
#include "crypto/EncryptedFile.h"
#include "crypto/RsaKey.h"
#include "crypto/WorkerPool.h"
#include "util/FileUtil.h"
#include "util/Identifiers.h"
#include "util/TempFiles.h"

namespace {

constexpr size_t kKeyOffset = 4;
constexpr size_t kIvOffset = 36;
// Chunks encrypted (rounded down to whole blocks), and records decrypted,
// per batch: enough to keep every core busy, small enough for a few MiB of
// buffers in all.
constexpr size_t kEncryptBatch = 64;
constexpr size_t kDecryptBatch = 60;
// Chunks a worker encrypts as one task, their AES side by side: a batch
// of 60 shares out evenly to 2, 3 or 6 workers.
constexpr size_t kGroupChunks = 10;
static_assert(kGroupChunks <= CChunkCipher::kMaxSideBySide);
// Room for one unwrapped head (a writer's heads are 16 bytes).
constexpr size_t kHeadLimit = 128;
// The most worker threads worth starting.
constexpr size_t kMaxWorkers = 8;
// Batches read ahead: the workers go on with the next while this thread
// writes one and reads another.
constexpr size_t kInFlight = 3;

// The job a run reports to: the caller's, or one that allows replacing (the
// callers without a job asked before, through the file dialog).
struct JobScope {
    explicit JobScope(CCryptJob* given) : job(given != nullptr ? *given : local)
    {
        local.replaceExisting = true;
        job.wasCancelled = false;
        job.cause.clear();
        job.systemError = 0;
        job.failureKind = CryptFailureKind::Unknown;
        job.identifier.clear();
    }
    bool Fail(const FileFailure& failure)
    {
        if (failure.IsSet() && job.cause.empty()) {
            job.cause = failure.Text();
            job.systemError = failure.error;
            FailAs(CryptFailureKind::System);
        }
        return false;
    }
    // The first failure's kind is the one reported.
    bool FailAs(CryptFailureKind kind)
    {
        if (job.failureKind == CryptFailureKind::Unknown)
            job.failureKind = kind;
        return false;
    }
    // A read of the container that failed: the system's reason when there
    // is one, a damaged container otherwise.
    bool FailReading(const CEncryptedFile& container)
    {
        return container.Failure().IsSet() ? Fail(container.Failure()) : FailAs(CryptFailureKind::Damaged);
    }
    bool FailSystem(int error, const std::string& path)
    {
        FileFailure failure;
        failure.Set(error, path);
        return Fail(failure);
    }
    bool Cancelled()
    {
        if (job.cancelled && job.cancelled()) {
            job.wasCancelled = true;
            return true;
        }
        return false;
    }
    void Progress(uint64_t done, uint64_t total)
    {
        // Never backwards, never past the total.
        done = std::min(done, total);
        if (done < lastDone)
            done = lastDone;
        lastDone = done;
        if (job.progress)
            job.progress(done, total);
    }

    CCryptJob local;
    CCryptJob& job;
    uint64_t lastDone = 0;
};

// Waits for the pool's round before the buffers it works on go away.
struct RoundGuard {
    CWorkerPool& pool;
    ~RoundGuard() { pool.Wait(); }
};

size_t WantedWorkers()
{
    return std::clamp<size_t>(CWorkerPool::UsableCpus(), 1, kMaxWorkers);
}

// Writes the pieces in order; a batch has fewer pieces than IOV_MAX.
bool WriteAllPieces(int fd, std::vector<iovec>& pieces, FileFailure& failure, const std::string& path)
{
    iovec* piece = pieces.data();
    size_t left = pieces.size();
    while (left > 0) {
        ssize_t n = ::writev(fd, piece, static_cast<int>(std::min<size_t>(left, IOV_MAX)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            failure.Set(n < 0 ? errno : ENOSPC, path);
            return false;
        }
        auto written = static_cast<size_t>(n);
        while (left > 0 && written >= piece->iov_len) {
            written -= piece->iov_len;
            ++piece;
            --left;
        }
        if (left > 0) {
            piece->iov_base = static_cast<unsigned char*>(piece->iov_base) + written;
            piece->iov_len -= written;
        }
    }
    return true;
}

bool DrawDataKeyBlock(unsigned char* block)
{
    std::memset(block, 0, 4);
    return RAND_bytes(block + kKeyOffset, CChunkCipher::kKeySize) == 1 &&
           RAND_bytes(block + kIvOffset, CChunkCipher::kIvSize) == 1;
}

// Wraps the four pieces of the data key block: 16, 16, 16 and 4 bytes.
bool BuildKeyBlock(CRsaOaep& wrap, const unsigned char* dataKeyBlock, std::vector<unsigned char>& out)
{
    for (size_t start = 0; start < CPublicKey::kDataKeyBlockSize; start += kWrappedPrefix) {
        size_t length = std::min(kWrappedPrefix, CPublicKey::kDataKeyBlockSize - start);
        const unsigned char* wrapped = nullptr;
        size_t wrappedLength = 0;
        if (!wrap.Encrypt(dataKeyBlock + start, length, wrapped, wrappedLength))
            return false;
        unsigned char lengthBytes[4];
        PutBe32(lengthBytes, static_cast<uint32_t>(wrappedLength));
        out.insert(out.end(), lengthBytes, lengthBytes + 4);
        out.insert(out.end(), wrapped, wrapped + wrappedLength);
    }
    return true;
}

// A buffer that is not zeroed first: batches are large and every byte is
// written before it is read, and pages never touched are never mapped in.
class CRawBuffer {
public:
    unsigned char* data() { return m_bytes.get(); }
    size_t size() const { return m_size; }
    void resize(size_t size)
    {
        if (size > m_capacity) {
            m_bytes.reset(new unsigned char[size]);
            m_capacity = size;
        }
        m_size = size;
    }

private:
    std::unique_ptr<unsigned char[]> m_bytes;
    size_t m_size = 0;
    size_t m_capacity = 0;
};

// What one worker needs for encrypting: its own OAEP context and cipher.
struct EncryptWorker {
    CRsaOaep wrap;
    CChunkCipher cipher;
};

// A batch of source chunks and the data blocks they become. Every record's
// size follows from its chunk's length, so the blocks are laid out before
// the workers start and each worker writes its records in place.
struct EncryptBatch {
    CRawBuffer plain;
    size_t length = 0;
    // Where the workers read the batch's chunks from; -1 when it was read
    // into plain before it started.
    int sourceFd = -1;
    uint64_t sourceAt = 0;
    std::atomic<int> readError{0};
    CRawBuffer blocks;                  // length fields and records
    size_t blocksLength = 0;
    std::vector<size_t> recordAt;
    uint32_t total = 0;                 // the records' ciphertext lengths, modulo 2^32
    size_t extended = 0;                // bytes added to the block the last batch left open
    long long rewriteAt = -1;           // that block's length field, -1 when untouched
    size_t rewriteLength = 0;
    std::atomic<bool> failed{false};

    size_t Chunks() const { return (length + kChunkSize - 1) / kChunkSize; }
    size_t Groups() const { return (Chunks() + kGroupChunks - 1) / kGroupChunks; }
};

size_t CiphertextLength(size_t chunk)
{
    return (chunk / CChunkCipher::kBlockSize + 1) * CChunkCipher::kBlockSize;
}

size_t RecordLength(size_t chunk, size_t modulus)
{
    return CEncryptedFile::kRecordHeaderSize + modulus + CiphertextLength(chunk) - kWrappedPrefix;
}

// The block left open by the batches written so far: its length field's
// offset in the container and how full it is.
struct OpenBlock {
    long long lengthAt = -1;
    size_t fill = 0;
};

// Packs the batch's records into blocks as the container's writer does:
// whole records, a new block when the next would not fit. The first records
// may still go into the block the last batch left open (a short last chunk
// after a block of full ones); its length field is then written again.
// writeAt is where the batch will go in the container.
void LayOut(EncryptBatch& batch, size_t modulus, OpenBlock& previous, long long& writeAt)
{
    size_t at = 0;
    long long blockAt = -1;  // -1: the block of the last batch
    size_t fill = previous.fill;
    bool open = previous.lengthAt >= 0;
    batch.total = 0;
    batch.extended = 0;
    batch.recordAt.resize(batch.Chunks());
    for (size_t i = 0; i < batch.Chunks(); ++i) {
        size_t chunk = std::min(kChunkSize, batch.length - i * kChunkSize);
        size_t record = RecordLength(chunk, modulus);
        if (open && fill + record > CEncryptedFile::kMaxBlock) {
            if (blockAt >= 0)
                PutBe32(batch.blocks.data() + blockAt, static_cast<uint32_t>(fill));
            open = false;
        }
        if (!open) {
            blockAt = static_cast<long long>(at);
            at += 4;
            fill = 0;
            open = true;
        }
        if (blockAt < 0)
            batch.extended += record;
        batch.recordAt[i] = at;
        at += record;
        fill += record;
        batch.total += static_cast<uint32_t>(CiphertextLength(chunk));
    }
    if (open && blockAt >= 0)
        PutBe32(batch.blocks.data() + blockAt, static_cast<uint32_t>(fill));
    batch.blocksLength = at;
    batch.rewriteAt = -1;
    if (batch.extended > 0) {
        batch.rewriteAt = previous.lengthAt;
        batch.rewriteLength = previous.fill + batch.extended;
    }
    if (blockAt >= 0)
        previous.lengthAt = writeAt + blockAt;
    previous.fill = fill;
    writeAt += static_cast<long long>(at);
}

// Reads the bytes of a batch from first on into place, when the workers
// read; false when the source was cut short meanwhile (the bytes counted on
// are gone) or cannot be read.
bool ReadBatchPart(EncryptBatch& batch, size_t first, size_t n)
{
    unsigned char* into = batch.plain.data() + first;
    for (size_t got = 0; batch.sourceFd >= 0 && got < n;) {
        ssize_t r = ::pread(batch.sourceFd, into + got, n - got, static_cast<off_t>(batch.sourceAt + first + got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0) {
            batch.readError = r < 0 ? errno : ENODATA;
            return false;
        }
        got += static_cast<size_t>(r);
    }
    return true;
}

// Encrypts one group of a batch's chunks into their records: the AES
// ciphertext goes straight behind the room for the wrapped part, then its
// first 16 bytes are wrapped into that room. The group's full chunks go
// through AES side by side, a short one (the file's last) on its own.
void EncryptGroup(EncryptWorker& worker, EncryptBatch& batch, size_t group, size_t modulus)
{
    const size_t first = group * kGroupChunks;
    const size_t count = std::min(kGroupChunks, batch.Chunks() - first);
    const size_t offset = first * kChunkSize;
    if (!ReadBatchPart(batch, offset, std::min(count * kChunkSize, batch.length - offset))) {
        batch.failed = true;
        return;
    }
    const size_t ciphertextAt = CEncryptedFile::kRecordHeaderSize + modulus - kWrappedPrefix;
    const unsigned char* in[kGroupChunks];
    unsigned char* out[kGroupChunks];
    size_t full = 0;
    for (; full < count && batch.length - (first + full) * kChunkSize >= kChunkSize; ++full) {
        in[full] = batch.plain.data() + (first + full) * kChunkSize;
        out[full] = batch.blocks.data() + batch.recordAt[first + full] + ciphertextAt;
    }
    if (full > 0 && !worker.cipher.EncryptSideBySide(in, kChunkSize, out, full)) {
        batch.failed = true;
        return;
    }
    for (size_t i = first; i < first + count; ++i) {
        const size_t n = std::min(kChunkSize, batch.length - i * kChunkSize);
        unsigned char* record = batch.blocks.data() + batch.recordAt[i];
        unsigned char* ciphertext = record + ciphertextAt;
        size_t c = CiphertextLength(n);
        if (i >= first + full && (!worker.cipher.Run(batch.plain.data() + i * kChunkSize, n, ciphertext, c) ||
                               c != CiphertextLength(n))) {
            batch.failed = true;
            return;
        }
        unsigned char head[kWrappedPrefix];
        const unsigned char* wrapped = nullptr;
        size_t wrappedLength = 0;
        std::memcpy(head, ciphertext, kWrappedPrefix);
        if (!worker.wrap.Encrypt(head, kWrappedPrefix, wrapped, wrappedLength) || wrappedLength != modulus) {
            batch.failed = true;
            return;
        }
        PutBe32(record, static_cast<uint32_t>(modulus));
        PutBe32(record + 4, static_cast<uint32_t>(c - kWrappedPrefix));
        std::memcpy(record + CEncryptedFile::kRecordHeaderSize, wrapped, modulus);
    }
}

// Hands out the source batch by batch. The whole chunks of a regular file,
// as long as it is when the run starts, are read by the workers themselves,
// each its own chunks. The rest is read here, in order, to the real end of
// the file: a last short chunk, bytes added meanwhile, a file whose size
// says nothing (/proc), a pipe. So only the last chunk is ever short, as
// when everything is read in order.
class CSourceBatches {
public:
    CSourceBatches(int fd, const struct stat& st) : m_fd(fd), m_positional(S_ISREG(st.st_mode))
    {
        const uint64_t size = m_positional ? static_cast<uint64_t>(st.st_size) : 0;
        m_plannedEnd = size / kChunkSize * kChunkSize;
    }

    // Fills in the batch's length (0 at the end); false on a read error,
    // with errno set.
    bool Next(EncryptBatch& batch)
    {
        batch.length = 0;
        batch.sourceFd = -1;
        batch.sourceAt = m_offset;
        batch.readError = 0;
        if (m_end)
            return true;
        if (m_offset < m_plannedEnd) {
            batch.sourceFd = m_fd;
            batch.length = static_cast<size_t>(std::min<uint64_t>(batch.plain.size(), m_plannedEnd - m_offset));
            m_offset += batch.length;
            return true;
        }
        while (batch.length < batch.plain.size()) {
            unsigned char* into = batch.plain.data() + batch.length;
            const size_t wanted = batch.plain.size() - batch.length;
            ssize_t r = m_positional ? ::pread(m_fd, into, wanted, static_cast<off_t>(m_offset))
                                     : ::read(m_fd, into, wanted);
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0)
                return false;
            if (r == 0) {
                m_end = true;
                break;
            }
            batch.length += static_cast<size_t>(r);
            m_offset += static_cast<uint64_t>(r);
        }
        return true;
    }

private:
    int m_fd;
    bool m_positional;
    uint64_t m_plannedEnd = 0;
    uint64_t m_offset = 0;
    bool m_end = false;
};

// Encrypts the source into the container's data blocks: the workers read
// and encrypt their chunks while this thread writes the batches done.
bool EncryptChunks(CSourceBatches& source, const std::string& sourcePath, uint64_t size, EVP_PKEY* key,
                   const unsigned char* dataKeyBlock, CEncryptedFile& container, uint32_t& total, JobScope& scope)
{
    CWorkerPool pool(WantedWorkers());
    std::vector<EncryptWorker> workers(pool.Workers());
    for (EncryptWorker& worker : workers)
        if (!worker.wrap.InitEncrypt(key) ||
            !worker.cipher.Init(true, dataKeyBlock + kKeyOffset, dataKeyBlock + kIvOffset))
            return false;
    const size_t modulus = workers[0].wrap.ModulusBytes();
    // Whole blocks of full records per batch, about kEncryptBatch chunks.
    const size_t perBlock = CEncryptedFile::kMaxBlock / RecordLength(kChunkSize, modulus);
    const size_t chunks = perBlock * std::max<size_t>(1, kEncryptBatch / perBlock);
    size_t written = 0;
    EncryptBatch batches[kInFlight];
    CWorkerPool::Round rounds[kInFlight] = {};
    for (EncryptBatch& batch : batches) {
        batch.plain.resize(chunks * kChunkSize);
        batch.blocks.resize(chunks * (4 + RecordLength(kChunkSize, modulus)));
    }
    RoundGuard guard{pool};
    OpenBlock openBlock;
    long long writeAt = container.WriteOffset();
    if (writeAt < 0)
        return scope.Fail(container.Failure());

    // Batches are laid out and started in order, up to kInFlight at once,
    // so the workers always have the next one queued while this thread
    // writes.
    size_t started = 0;
    auto startMore = [&]() -> bool {
        while (started < written + kInFlight) {
            EncryptBatch& batch = batches[started % kInFlight];
            if (!source.Next(batch))
                return scope.FailSystem(errno, sourcePath);
            if (batch.length == 0)
                break;
            if (started > 0 && scope.Cancelled())
                return false;
            batch.failed = false;
            LayOut(batch, modulus, openBlock, writeAt);
            rounds[started % kInFlight] =
                pool.Start(batch.Groups(), [&workers, target = &batch, modulus](size_t w, size_t group) {
                    EncryptGroup(workers[w], *target, group, modulus);
                });
            ++started;
        }
        return true;
    };

    uint64_t done = 0;
    scope.Progress(0, size);
    if (!startMore())
        return false;
    while (written < started) {
        EncryptBatch& batch = batches[written % kInFlight];
        pool.Wait(rounds[written % kInFlight]);
        if (batch.readError != 0)
            return scope.FailSystem(batch.readError, sourcePath);
        if (batch.failed)
            return false;
        if (!container.AppendBlocks(batch.blocks.data(), batch.blocksLength) ||
            (batch.rewriteAt >= 0 && !container.RewriteLength(batch.rewriteAt, batch.rewriteLength)))
            return scope.Fail(container.Failure());
        total += batch.total;
        done += batch.length;
        ++written;
        scope.Progress(done, std::max(size, done));
        container.StartWriteback();
        TestStopPoint("encrypt-data");
        if (!startMore())
            return false;
    }
    return true;
}

bool EncryptInto(CEncryptedFile& container, const std::string& source, const std::string& output,
                 CPublicKey& key, JobScope& scope)
{
    CRsaOaep wrap;
    if (!IsKeyIdentifier(key.GetIdentifier()) || !IsUsableWrappingKey(key.GetKey()) ||
        !wrap.InitEncrypt(key.GetKey()))
        return false;
    unsigned char* dataKeyBlock = key.DataKeyBlock();
    if (!DrawDataKeyBlock(dataKeyBlock))
        return false;

    // One descriptor gives both the time and the bytes, so they belong to the same file.
    int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return scope.FailSystem(errno, source);
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    CTimeRecord time;
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return scope.FailSystem(errno, source);
    if (!GetFileTimeRecord(fd, time))
        return false;

    if (!container.OpenForWriting(output))
        return scope.Fail(container.Failure());
    container.SetReplaceExisting(scope.job.replaceExisting);
    if (!container.SetName(source))
        return false;
    container.SetIdentifier(key.GetIdentifier());
    // Every wrapped piece is as long as the modulus: the key block's size is
    // known before the first chunk, so the data goes straight after its room.
    const size_t keyBlockLength = 4 * (4 + wrap.ModulusBytes());
    uint32_t total = 0;
    if (!container.WriteHeader(time) || !container.ReserveKeyBlock(keyBlockLength))
        return scope.Fail(container.Failure());
    CSourceBatches batches(fd, st);
    if (!EncryptChunks(batches, source, static_cast<uint64_t>(st.st_size), key.GetKey(), dataKeyBlock, container,
                       total, scope))
        return false;
    if (!container.FlushBlock())
        return scope.Fail(container.Failure());
    PutBe32(dataKeyBlock, total);
    std::vector<unsigned char> keyBlock;
    if (!BuildKeyBlock(wrap, dataKeyBlock, keyBlock))
        return false;
    if (!container.WriteBody(keyBlock.data(), keyBlock.size()))
        return scope.Fail(container.Failure());
    return true;
}

// Opens the key block: the pieces must add up to exactly the data key block.
bool UnwrapKeyBlock(CEncryptedFile& container, CRsaOaep& unwrap, unsigned char* dataKeyBlock)
{
    std::vector<unsigned char> entry(CEncryptedFile::kMaxKeyEntry);
    size_t collected = 0;
    for (;;) {
        int length = container.ReadKeyEntry(entry.data());
        if (length < 0)
            return false;
        if (length == 0)
            return collected == CPublicKey::kDataKeyBlockSize;
        size_t got = 0;
        if (!unwrap.Decrypt(entry.data(), static_cast<size_t>(length), dataKeyBlock + collected,
                            CPublicKey::kDataKeyBlockSize - collected, got) ||
            got < 1)
            return false;
        collected += got;
    }
}

// What one worker needs for decrypting: its own OAEP context and cipher.
struct DecryptWorker {
    CRsaOaep unwrap;
    CChunkCipher cipher;
    unsigned char head[kHeadLimit];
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
    if (!worker.unwrap.Decrypt(record.wrapped, record.wrappedLength, worker.head, kHeadLimit, head) || head < 1 ||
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
            batch.blocks.push_back(std::make_unique<unsigned char[]>(CEncryptedFile::kMaxBlock));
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
        at += batch.records[i].plainLength + kHeadLimit;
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
            !worker.cipher.Init(false, dataKeyBlock + kKeyOffset, dataKeyBlock + kIvOffset))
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
        FileFailure failure;
        if (!WriteAllPieces(out.Fd(), pieces, failure, out.Target()))
            return scope.Fail(failure);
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
    static constexpr char kMark[4] = {'W', 'Q', 'K', 'E'};
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char start[sizeof kMark];
    ssize_t n = ::pread(fd, start, sizeof start, 0);
    ::close(fd);
    return n == static_cast<ssize_t>(sizeof start) && std::memcmp(start, kMark, sizeof kMark) == 0;
}

}  // namespace

ISavePathAsker::~ISavePathAsker() = default;

bool IsUsableWrappingKey(EVP_PKEY* key)
{
    if (key == nullptr || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA)
        return false;
    int size = EVP_PKEY_get_size(key);
    return size > 0 && static_cast<size_t>(size) <= CEncryptedFile::kMaxKeyEntry &&
           static_cast<size_t>(size) >= kWrappedPrefix + CRsaOaep::kOverhead;
}

bool EncryptFile(const std::string& source, const std::string& output, CPublicKey& key, CCryptJob* job)
{
    JobScope scope(job);
    CEncryptedFile container;
    if (EncryptInto(container, source, output, key, scope)) {
        if (scope.job.beforeCommit)
            scope.job.beforeCommit();
        if (container.Close()) {
            scope.Progress(scope.lastDone, scope.lastDone);
            return true;
        }
        return scope.Fail(container.Failure());
    }
    // Nothing reaches the output.
    container.SetError();
    container.Close();
    return false;
}

std::string ProposedOutputName(const std::string& storedName)
{
    std::string name = BaseName(storedName.substr(0, storedName.find('\0')));
    return name == "." || name == ".." ? std::string() : name;
}

bool DecryptFile(const std::string& containerPath, ISavePathAsker& asker, CKeyPairList& list, CCryptJob* job)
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
    std::unique_ptr<CKeyPair> pair = list.LoadByIdentifier(container.GetIdentifier());
    if (!pair) {
        scope.job.identifier = container.GetIdentifier();
        return scope.FailAs(CryptFailureKind::NoKeyPair);
    }
    CRsaOaep unwrap;
    if (!unwrap.InitDecrypt(pair->GetKey()))
        return false;
    unsigned char dataKeyBlock[CPublicKey::kDataKeyBlockSize] = {};
    // A key block that does not open with the pair of its identifier was
    // changed, or made for another pair under the same identifier.
    if (!UnwrapKeyBlock(container, unwrap, dataKeyBlock)) {
        OPENSSL_cleanse(dataKeyBlock, sizeof dataKeyBlock);
        return scope.FailReading(container);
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
    if (ok && total != GetBe32(dataKeyBlock))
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
