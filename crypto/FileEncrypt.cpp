// Encryption of one file into a container: workers read, encrypt and wrap
// batches of chunks in place while this thread writes the finished ones.
#include "crypto/FileCrypt.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "crypto/ByteOrder.h"
#include "crypto/ChunkCipher.h"
#include "crypto/ContainerFormat.h"
#include "crypto/CryptRun.h"
#include "crypto/EncryptedFile.h"
#include "crypto/KeyBlock.h"
#include "crypto/RsaKey.h"
#include "crypto/WorkerPool.h"
#include "util/FdIo.h"
#include "util/Handles.h"
#include "util/Identifiers.h"
#include "util/TempFiles.h"

namespace {

// Chunks encrypted per batch (rounded down to whole blocks): enough to keep
// every core busy, small enough for a few MiB of buffers in all.
constexpr size_t kEncryptBatch = 64;
// Chunks a worker encrypts as one task, their AES side by side: a batch
// of 60 shares out evenly to 2, 3 or 6 workers.
constexpr size_t kGroupChunks = 10;
static_assert(kGroupChunks <= CChunkCipher::kMaxSideBySide);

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

    size_t Chunks() const { return (length + Enj::kChunkSize - 1) / Enj::kChunkSize; }
    size_t Groups() const { return (Chunks() + kGroupChunks - 1) / kGroupChunks; }
};

size_t CiphertextLength(size_t chunk)
{
    return (chunk / CChunkCipher::kBlockSize + 1) * CChunkCipher::kBlockSize;
}

size_t RecordLength(size_t chunk, size_t modulus)
{
    return Enj::kRecordHeaderSize + modulus + CiphertextLength(chunk) - Enj::kWrappedPrefix;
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
        size_t chunk = std::min(Enj::kChunkSize, batch.length - i * Enj::kChunkSize);
        size_t record = RecordLength(chunk, modulus);
        if (open && fill + record > Enj::kMaxBlock) {
            if (blockAt >= 0)
                PutBe32(batch.blocks.data() + blockAt, static_cast<uint32_t>(fill));
            open = false;
        }
        if (!open) {
            blockAt = static_cast<long long>(at);
            at += Enj::kLengthSize;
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
    if (batch.sourceFd < 0)
        return true;
    FdIoResult read =
        PreadFull(batch.sourceFd, batch.plain.data() + first, n, static_cast<off_t>(batch.sourceAt + first));
    if (read.bytes < n) {
        batch.readError = read.Failed() ? read.error : ENODATA;
        return false;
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
    const size_t offset = first * Enj::kChunkSize;
    if (!ReadBatchPart(batch, offset, std::min(count * Enj::kChunkSize, batch.length - offset))) {
        batch.failed = true;
        return;
    }
    const size_t ciphertextAt = Enj::kRecordHeaderSize + modulus - Enj::kWrappedPrefix;
    const unsigned char* in[kGroupChunks];
    unsigned char* out[kGroupChunks];
    size_t full = 0;
    for (; full < count && batch.length - (first + full) * Enj::kChunkSize >= Enj::kChunkSize; ++full) {
        in[full] = batch.plain.data() + (first + full) * Enj::kChunkSize;
        out[full] = batch.blocks.data() + batch.recordAt[first + full] + ciphertextAt;
    }
    if (full > 0 && !worker.cipher.EncryptSideBySide(in, Enj::kChunkSize, out, full)) {
        batch.failed = true;
        return;
    }
    for (size_t i = first; i < first + count; ++i) {
        const size_t n = std::min(Enj::kChunkSize, batch.length - i * Enj::kChunkSize);
        unsigned char* record = batch.blocks.data() + batch.recordAt[i];
        unsigned char* ciphertext = record + ciphertextAt;
        size_t c = CiphertextLength(n);
        if (i >= first + full && (!worker.cipher.Run(batch.plain.data() + i * Enj::kChunkSize, n, ciphertext, c) ||
                               c != CiphertextLength(n))) {
            batch.failed = true;
            return;
        }
        unsigned char head[Enj::kWrappedPrefix];
        const unsigned char* wrapped = nullptr;
        size_t wrappedLength = 0;
        std::memcpy(head, ciphertext, Enj::kWrappedPrefix);
        if (!worker.wrap.Encrypt(head, Enj::kWrappedPrefix, wrapped, wrappedLength) || wrappedLength != modulus) {
            batch.failed = true;
            return;
        }
        PutBe32(record + Enj::kWrappedLengthOffset, static_cast<uint32_t>(modulus));
        PutBe32(record + Enj::kPlainLengthOffset, static_cast<uint32_t>(c - Enj::kWrappedPrefix));
        std::memcpy(record + Enj::kRecordHeaderSize, wrapped, modulus);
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
        m_plannedEnd = size / Enj::kChunkSize * Enj::kChunkSize;
    }

    // Fills in the batch's length (0 at the end); returns 0, or the errno
    // of a read error.
    int Next(EncryptBatch& batch)
    {
        batch.length = 0;
        batch.sourceFd = -1;
        batch.sourceAt = m_offset;
        batch.readError = 0;
        if (m_end)
            return 0;
        if (m_offset < m_plannedEnd) {
            batch.sourceFd = m_fd;
            batch.length = static_cast<size_t>(std::min<uint64_t>(batch.plain.size(), m_plannedEnd - m_offset));
            m_offset += batch.length;
            return 0;
        }
        const size_t wanted = batch.plain.size();
        FdIoResult read = m_positional ? PreadFull(m_fd, batch.plain.data(), wanted, static_cast<off_t>(m_offset))
                                       : ReadFull(m_fd, batch.plain.data(), wanted);
        batch.length = read.bytes;
        m_offset += read.bytes;
        if (read.Failed())
            return read.error;
        m_end = read.bytes < wanted;
        return 0;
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
    // Whole blocks of full records per batch, about kEncryptBatch chunks, or
    // fewer for a small file: a file of one batch is done without threads,
    // whose start would cost more than its chunks.
    const int keySize = EVP_PKEY_get_size(key);
    if (keySize <= 0)
        return false;
    const size_t modulus = static_cast<size_t>(keySize);
    const size_t perBlock = Enj::kMaxBlock / RecordLength(Enj::kChunkSize, modulus);
    const uint64_t fileBlocks = (size / Enj::kChunkSize + perBlock) / perBlock;
    const size_t chunks = perBlock * std::max<size_t>(1, std::min<uint64_t>(kEncryptBatch / perBlock, fileBlocks));
    CWorkerPool pool(fileBlocks * perBlock <= chunks || scope.job.oneThread ? 0 : WantedWorkers());
    std::vector<EncryptWorker> workers(pool.Workers());
    for (EncryptWorker& worker : workers)
        if (!worker.wrap.InitEncrypt(key) ||
            !worker.cipher.Init(true, dataKeyBlock + Enj::kAesKeyOffset, dataKeyBlock + Enj::kIvOffset))
            return false;
    size_t written = 0;
    EncryptBatch batches[kInFlight];
    CWorkerPool::Round rounds[kInFlight] = {};
    for (EncryptBatch& batch : batches) {
        batch.plain.resize(chunks * Enj::kChunkSize);
        batch.blocks.resize(chunks * (Enj::kLengthSize + RecordLength(Enj::kChunkSize, modulus)));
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
            if (int error = source.Next(batch); error != 0)
                return scope.FailSystem(error, sourcePath);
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
    CUniqueFd fd(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid())
        return scope.FailSystem(errno, source);
    CTimeRecord time;
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0)
        return scope.FailSystem(errno, source);
    if (!GetFileTimeRecord(fd.Get(), time))
        return false;

    if (!container.OpenForWriting(output))
        return scope.Fail(container.Failure());
    container.SetReplaceExisting(scope.job.replaceExisting);
    if (!container.SetName(scope.job.storedName.empty() ? source : scope.job.storedName))
        return false;
    container.SetIdentifier(key.GetIdentifier());
    // Every wrapped piece is as long as the modulus: the key block's size is
    // known before the first chunk, so the data goes straight after its room.
    const size_t keyBlockLength = Enj::kKeyEntriesWritten * (Enj::kLengthSize + wrap.ModulusBytes());
    uint32_t total = 0;
    if (!container.WriteHeader(time) || !container.ReserveKeyBlock(keyBlockLength))
        return scope.Fail(container.Failure());
    CSourceBatches batches(fd.Get(), st);
    if (!EncryptChunks(batches, source, static_cast<uint64_t>(st.st_size), key.GetKey(), dataKeyBlock, container,
                       total, scope))
        return false;
    if (!container.FlushBlock())
        return scope.Fail(container.Failure());
    PutBe32(dataKeyBlock + Enj::kTotalOffset, total);
    std::vector<unsigned char> keyBlock;
    if (!BuildKeyBlock(wrap, dataKeyBlock, keyBlock))
        return false;
    if (!container.WriteBody(keyBlock.data(), keyBlock.size()))
        return scope.Fail(container.Failure());
    return true;
}

}  // namespace

// A key that can wrap a chunk's head can wrap every piece of the key block.
static_assert(Enj::kKeyPieceSize <= Enj::kWrappedPrefix);

bool IsUsableWrappingKey(EVP_PKEY* key)
{
    if (key == nullptr || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA)
        return false;
    int size = EVP_PKEY_get_size(key);
    return size > 0 && static_cast<size_t>(size) <= Enj::kMaxKeyEntry &&
           static_cast<size_t>(size) >= Enj::kWrappedPrefix + CRsaOaep::kOverhead;
}

bool EncryptFile(const std::string& source, const std::string& output, CPublicKey& key, CCryptJob* job)
{
    JobScope scope(job);
    CEncryptedFile container;
    if (EncryptInto(container, source, output, key, scope)) {
        if (scope.job.beforeCommit)
            scope.job.beforeCommit();
        if (container.Close(scope.job.commitGroup)) {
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
