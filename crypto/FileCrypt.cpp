#include "crypto/FileCrypt.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include <openssl/rand.h>

#include "crypto/ByteOrder.h"
#include "crypto/ChunkCipher.h"
#include "crypto/EncryptedFile.h"
#include "crypto/ParallelUnwrap.h"
#include "crypto/RsaKey.h"
#include "util/FileUtil.h"
#include "util/Identifiers.h"

namespace {

constexpr size_t kKeyOffset = 4;
constexpr size_t kIvOffset = 36;
// The decrypted pieces of the key block are collected here; only exactly the
// data key block is accepted.
constexpr size_t kUnwrapLimit = 128;

// Deletes a temporary file when the operation that made it ends.
struct TempFile {
    std::string path;
    ~TempFile()
    {
        if (!path.empty())
            DeleteFileForce(path);
    }
};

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

bool EncryptChunks(FILE* source, CRsaOaep& wrap, CChunkCipher& cipher, CEncryptedFile& container,
                   uint32_t& total)
{
    std::vector<unsigned char> chunk(kChunkSize);
    std::vector<unsigned char> encrypted(kChunkSize + CChunkCipher::kBlockSize);
    for (;;) {
        size_t n = std::fread(chunk.data(), 1, kChunkSize, source);
        if (std::ferror(source))
            return false;
        if (n > 0) {
            size_t c = 0;
            if (!cipher.Run(chunk.data(), n, encrypted.data(), c))
                return false;
            size_t head = std::min(kWrappedPrefix, c);
            const unsigned char* wrapped = nullptr;
            size_t wrappedLength = 0;
            if (!wrap.Encrypt(encrypted.data(), head, wrapped, wrappedLength) ||
                !container.AddRecord(wrapped, wrappedLength, encrypted.data() + head, c - head))
                return false;
            // The total is informative only and wraps for files beyond 4 GiB.
            total += static_cast<uint32_t>(c);
        }
        if (n < kChunkSize)
            return true;
    }
}

bool EncryptInto(CEncryptedFile& container, const std::string& source, const std::string& output,
                 CPublicKey& key)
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
        return false;
    FilePtr stream(::fdopen(fd, "rb"));
    if (!stream) {
        ::close(fd);
        return false;
    }
    CTimeRecord time;
    if (!GetFileTimeRecord(fd, time))
        return false;

    if (!container.OpenForWriting(output) || !container.SetName(source))
        return false;
    container.SetIdentifier(key.GetIdentifier());
    CChunkCipher cipher;
    uint32_t total = 0;
    if (!container.WriteHeader(time) || !container.OpenDataTemp() ||
        !cipher.Init(true, dataKeyBlock + kKeyOffset, dataKeyBlock + kIvOffset) ||
        !EncryptChunks(stream.get(), wrap, cipher, container, total) || !container.FlushBlock())
        return false;
    PutBe32(dataKeyBlock, total);
    std::vector<unsigned char> keyBlock;
    return BuildKeyBlock(wrap, dataKeyBlock, keyBlock) && container.WriteBody(keyBlock.data(), keyBlock.size());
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

// Decrypts a batch of records whose heads are unwrapped, appending to plain.
bool DecryptBatch(const CRecordView* records, size_t count, const unsigned char* heads, const size_t* sizes,
                  CChunkCipher& cipher, std::vector<unsigned char>& chunk, std::vector<unsigned char>& plain,
                  size_t& filled)
{
    for (size_t i = 0; i < count; ++i) {
        size_t head = sizes[i];
        size_t c = head + records[i].plainLength;
        // A record never decrypts to more than its own length; keep the room for the cipher.
        if (filled + c + CChunkCipher::kBlockSize > plain.size())
            return false;
        std::memcpy(chunk.data(), heads + i * CParallelUnwrap::kHeadLimit, head);
        std::memcpy(chunk.data() + head, records[i].plain, records[i].plainLength);
        size_t produced = 0;
        if (!cipher.Run(chunk.data(), c, plain.data() + filled, produced))
            return false;
        filled += produced;
    }
    return true;
}

// Decrypts every data block into out.
bool DecryptBlocks(CEncryptedFile& container, CParallelUnwrap& unwrap, CChunkCipher& cipher, FILE* out)
{
    constexpr size_t kMaxBlock = CEncryptedFile::kMaxBlock;
    constexpr size_t kBatch = CParallelUnwrap::kBatch;
    std::vector<unsigned char> block(kMaxBlock);
    std::vector<unsigned char> chunk(kMaxBlock + kUnwrapLimit);
    std::vector<unsigned char> plain(kMaxBlock + 2 * CChunkCipher::kBlockSize);
    std::vector<unsigned char> heads(kBatch * CParallelUnwrap::kHeadLimit);
    CRecordView batch[kBatch];
    size_t sizes[kBatch];
    for (;;) {
        long length = container.ReadBlock(block.data());
        if (length < 0)
            return false;
        if (length == 0)
            return true;
        CRecordWalker walker(block.data(), static_cast<size_t>(length));
        size_t filled = 0;
        size_t count = 0;
        int step;
        do {
            step = walker.Next(batch[count]);
            if (step == 1)
                ++count;
            // A full batch, or the block's last records, are unwrapped together.
            if (count > 0 && (count == kBatch || step != 1)) {
                if (!unwrap.Run(batch, count, heads.data(), sizes) ||
                    !DecryptBatch(batch, count, heads.data(), sizes, cipher, chunk, plain, filled))
                    return false;
                count = 0;
            }
        } while (step == 1);
        if (step < 0 || std::fwrite(plain.data(), 1, filled, out) != filled)
            return false;
    }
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
    (void)job;
    CEncryptedFile container;
    if (EncryptInto(container, source, output, key))
        return container.Close();
    // Nothing reaches the output; both temporary files go.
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
    (void)job;
    CEncryptedFile container;
    CTimeRecord time;
    if (!container.OpenForReading(containerPath) || !container.ReadHeader(time))
        return false;
    std::unique_ptr<CKeyPair> pair = list.LoadByIdentifier(container.GetIdentifier());
    CRsaOaep unwrap;
    CParallelUnwrap unwrapRecords;
    if (!pair || !unwrap.InitDecrypt(pair->GetKey()) || !unwrapRecords.Init(pair->GetKey()))
        return false;
    unsigned char dataKeyBlock[CPublicKey::kDataKeyBlockSize] = {};
    CChunkCipher cipher;
    bool opened = UnwrapKeyBlock(container, unwrap, dataKeyBlock) &&
                  cipher.Init(false, dataKeyBlock + kKeyOffset, dataKeyBlock + kIvOffset);
    OPENSSL_cleanse(dataKeyBlock, sizeof dataKeyBlock);
    if (!opened)
        return false;

    std::string output;
    if (!asker.AskSavePath(ProposedOutputName(container.GetSourceName()), output) || output.empty())
        return false;

    TempFile temp{MakeTempFile()};
    if (temp.path.empty())
        return false;
    FILE* out = OpenFileStream(temp.path, "wb");
    if (out == nullptr)
        return false;
    // The finished temporary file carries the stored time before it replaces
    // anything, so a bad date fails with the output path untouched.
    timespec when{};
    bool ok = DecryptBlocks(container, unwrapRecords, cipher, out) && std::fflush(out) == 0 &&
              TimeRecordToTimespec(time, when) && SetFileTimes(::fileno(out), when);
    if (std::fclose(out) != 0)
        ok = false;
    container.Close();
    // The replacement carries the temporary file's times over.
    return ok && ReplaceFileAtomic(temp.path, output, kSecretFileMode);
}
