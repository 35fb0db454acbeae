#include "crypto/KeyFiles.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

#include "crypto/ByteOrder.h"
#include "crypto/RsaKey.h"
#include "util/FdIo.h"
#include "util/FileUtil.h"
#include "util/FolderPaths.h"
#include "util/TempFiles.h"
#include "util/Identifiers.h"

namespace {

constexpr char kKeyPairMagic[4] = {'W', 'Q', 'K', 'S'};
constexpr uint32_t kKeyPairVersion = 0x01000000;
constexpr char kIdentifierPrefix[] = "guid=";
constexpr size_t kIdentifierSize = 32;
constexpr size_t kStampSize = 17;

// The stored texts are C strings: whatever follows a NUL is not part of them.
std::string CutAtNul(const char* data, size_t length)
{
    return std::string(data, strnlen(data, length));
}

// Writes bytes into a new temporary file; on failure nothing is left.
bool WriteNewTempFile(const std::string& bytes, std::string& path)
{
    std::string temp = MakeTempFile();
    if (temp.empty())
        return false;
    FILE* stream = OpenFileStream(temp, "wb");
    bool ok = stream != nullptr;
    if (ok)
        ok = std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
    if (stream != nullptr && std::fclose(stream) != 0)
        ok = false;
    if (!ok) {
        DeleteFileForce(temp);
        return false;
    }
    path = temp;
    return true;
}

// Writes the bytes beside a target that must not exist yet, and gives them
// its name only when complete.
bool SaveNewFile(const std::string& bytes, const std::string& target, mode_t mode)
{
    CStagedFile staged;
    return staged.Create(target, mode) && !WriteAll(staged.Fd(), bytes.data(), bytes.size()).Failed() &&
           staged.Commit(false);
}

// Reads exactly length bytes, or fails.
bool ReadExactly(FILE* stream, std::string& out, size_t length)
{
    out.assign(length, '\0');
    return length == 0 || std::fread(out.data(), 1, length, stream) == length;
}

}  // namespace

std::unique_ptr<CPublicKey> CPublicKey::Twin() const
{
    auto twin = std::make_unique<CPublicKey>(m_identifier);
    if (m_key && EVP_PKEY_up_ref(m_key.get()) == 1)
        twin->SetKey(EvpPkeyPtr(m_key.get()));
    return twin;
}

CPublicKey::~CPublicKey()
{
    OPENSSL_cleanse(m_dataKeyBlock, sizeof m_dataKeyBlock);
}

std::unique_ptr<CPublicKey> CPublicKey::ReadFromFile(const std::string& path)
{
    FilePtr stream(OpenFileStream(path, "rb"));
    if (!stream)
        return nullptr;
    char buffer[kPublicFileReadLimit];
    size_t n = std::fread(buffer, 1, sizeof buffer, stream.get());
    if (std::ferror(stream.get()) || n <= kIdentifierLineSize)
        return nullptr;
    // The first five bytes ("guid=" from every writer) are not compared.
    std::string identifier(buffer + 5, kIdentifierSize);
    if (!IsKeyIdentifier(identifier) || buffer[kIdentifierLineSize - 1] != '\n')
        return nullptr;
    std::string pem = CutAtNul(buffer + kIdentifierLineSize, n - kIdentifierLineSize);
    auto key = std::make_unique<CPublicKey>(identifier);
    if (!key->LoadPem(&pem))
        return nullptr;
    return key;
}

bool CPublicKey::BuildPublicKeyFile(std::string& bytes) const
{
    std::string pem;
    if (!IsKeyIdentifier(m_identifier) || !WriteRsaPublicPem(m_key.get(), pem))
        return false;
    bytes = kIdentifierPrefix + m_identifier + "\n" + pem;
    return true;
}

bool CPublicKey::WriteToTempFile(std::string& path)
{
    std::string bytes;
    return BuildPublicKeyFile(bytes) && WriteNewTempFile(bytes, path);
}

bool CPublicKey::SaveToFile(const std::string& path)
{
    std::string bytes;
    return BuildPublicKeyFile(bytes) && SaveNewFile(bytes, path, kSharedFileMode);
}

bool CPublicKey::LoadPem(const std::string* publicPem, const std::string*)
{
    m_key.reset();
    if (publicPem == nullptr)
        return true;
    m_key = ReadRsaPublicPem(*publicPem);
    return m_key != nullptr;
}

CKeyPair::CKeyPair(EVP_PKEY* generatedKey)
{
    SetKey(EvpPkeyPtr(generatedKey));
    std::string identifier;
    if (GenerateGuidString(identifier)) {
        SetIdentifier(identifier);
        SetKeyFilePath();
    }
}

CKeyPair::CKeyPair(std::string identifier, std::string creationStamp)
    : CPublicKey(std::move(identifier)), m_creationStamp(std::move(creationStamp))
{
    SetKeyFilePath();
}

void CKeyPair::SetKeyFilePath()
{
    m_keyFilePath.clear();
    if (IsKeyIdentifier(GetIdentifier()))
        m_keyFilePath = GetKeysFolder() + GetIdentifier() + ".key";
}

bool CKeyPair::HasPrivateKey() const
{
    return HasRsaPrivatePart(GetKey());
}

std::unique_ptr<CKeyPair> CKeyPair::ReadFromFile(const std::string& path)
{
    FilePtr stream(OpenFileStream(path, "rb"));
    if (!stream)
        return nullptr;
    unsigned char header[kHeaderSize];
    if (std::fread(header, 1, sizeof header, stream.get()) != sizeof header)
        return nullptr;
    if (std::memcmp(header, kKeyPairMagic, 4) != 0 || GetBe32(header + 4) > kKeyPairVersion)
        return nullptr;
    uint32_t publicLength = GetBe32(header + 60);
    uint32_t privateLength = GetBe32(header + 64);
    if (publicLength > kMaxPublicText || privateLength > kMaxPrivateText)
        return nullptr;
    std::string publicText;
    std::string privateText;
    if (!ReadExactly(stream.get(), publicText, publicLength) ||
        !ReadExactly(stream.get(), privateText, privateLength))
        return nullptr;
    publicText = CutAtNul(publicText.data(), publicText.size());
    privateText = CutAtNul(privateText.data(), privateText.size());

    const char* text = reinterpret_cast<const char*>(header);
    auto pair = std::make_unique<CKeyPair>(CutAtNul(text + 8, kIdentifierSize),
                                           CutAtNul(text + 40, kStampSize));
    // Bytes 57 to 59 are reserved and not looked at.
    if (!pair->LoadPem(publicLength != 0 ? &publicText : nullptr,
                       privateLength != 0 ? &privateText : nullptr))
        return nullptr;
    return pair;
}

bool CKeyPair::LoadPem(const std::string* publicPem, const std::string* privatePem)
{
    m_sealedPrivate.clear();
    if (!CPublicKey::LoadPem(publicPem))
        return false;
    if (privatePem == nullptr)
        return true;
    // A sealed private key waits for its passphrase; the public key serves meanwhile.
    if (IsProtectedPrivatePem(*privatePem)) {
        m_sealedPrivate = *privatePem;
        return true;
    }
    EvpPkeyPtr key = ReadRsaPrivatePem(*privatePem);
    if (!key)
        return false;  // the public key stays
    // A private key that is not the public key's other half opens nothing
    // that was made for this pair.
    m_halvesAgree = publicPem == nullptr || EVP_PKEY_eq(GetKey(), key.get()) == 1;
    SetKey(std::move(key));
    return true;
}

bool CKeyPair::Unlock(const std::string& passphrase)
{
    if (!IsLocked())
        return true;
    EvpPkeyPtr key = ReadRsaPrivatePemProtected(m_sealedPrivate, passphrase);
    if (!key)
        return false;
    m_halvesAgree = GetKey() == nullptr || EVP_PKEY_eq(GetKey(), key.get()) == 1;
    SetKey(std::move(key));
    return true;
}

bool CKeyPair::UnlockWith(EVP_PKEY* privateKey)
{
    if (!IsLocked())
        return true;
    if (!HasRsaPrivatePart(privateKey) || GetKey() == nullptr || EVP_PKEY_eq(GetKey(), privateKey) != 1 ||
        EVP_PKEY_up_ref(privateKey) != 1)
        return false;
    SetKey(EvpPkeyPtr(privateKey));
    return true;
}

bool CKeyPair::BuildFileBytes(const std::string& passphrase, std::string& bytes) const
{
    std::string publicPem;
    std::string privatePem;
    const bool ok = IsKeyIdentifier(GetIdentifier()) && m_creationStamp.size() == kStampSize &&
                    WriteRsaPublicPem(GetKey(), publicPem) &&
                    (passphrase.empty() ? WriteRsaPrivatePem(GetKey(), privatePem)
                                        : WriteRsaPrivatePemProtected(GetKey(), passphrase, privatePem));
    if (ok)
        bytes = BuildKeyPairFile(GetIdentifier(), m_creationStamp, publicPem, privatePem);
    OPENSSL_cleanse(privatePem.data(), privatePem.size());
    return ok;
}

std::string CKeyPair::BuildKeyPairFile(const std::string& identifier, const std::string& stamp,
                                       const std::string& publicPem, const std::string& privatePem)
{
    unsigned char header[kHeaderSize] = {};
    std::memcpy(header, kKeyPairMagic, 4);
    PutBe32(header + 4, kKeyPairVersion);
    std::memcpy(header + 8, identifier.data(), std::min(identifier.size(), kIdentifierSize));
    std::memcpy(header + 40, stamp.data(), std::min(stamp.size(), kStampSize));
    PutBe32(header + 60, static_cast<uint32_t>(publicPem.size()));
    PutBe32(header + 64, static_cast<uint32_t>(privatePem.size()));
    return std::string(reinterpret_cast<const char*>(header), sizeof header) + publicPem + privatePem;
}

bool CKeyPair::SaveToFile(const std::string& path)
{
    return SaveToFile(path, std::string());
}

bool CKeyPair::SaveToFile(const std::string& path, const std::string& passphrase)
{
    std::string publicPem;
    std::string privatePem;
    std::string stamp;
    if (!IsKeyIdentifier(GetIdentifier()) || !WriteRsaPublicPem(GetKey(), publicPem) ||
        !(passphrase.empty() ? WriteRsaPrivatePem(GetKey(), privatePem)
                             : WriteRsaPrivatePemProtected(GetKey(), passphrase, privatePem)) ||
        !GetUtcTimeStamp(stamp) || stamp.size() != kStampSize)
        return false;
    std::string bytes = BuildKeyPairFile(GetIdentifier(), stamp, publicPem, privatePem);
    OPENSSL_cleanse(privatePem.data(), privatePem.size());
    bool ok = SaveNewFile(bytes, path, kSecretFileMode);
    OPENSSL_cleanse(bytes.data(), bytes.size());
    if (ok)
        m_creationStamp = stamp;
    return ok;
}

std::unique_ptr<CKeyPair> ReadKeyPairExportFile(const std::string& path, const std::string& passphrase, bool* locked)
{
    std::unique_ptr<CKeyPair> pair = CKeyPair::ReadFromFile(path);
    if (locked)
        *locked = false;
    if (pair && pair->IsLocked() && !pair->Unlock(passphrase)) {
        if (locked)
            *locked = true;
        return nullptr;
    }
    // Only a whole pair can decrypt: a missing or foreign private key is refused.
    if (!pair || !IsKeyIdentifier(pair->GetIdentifier()) || pair->GetKey() == nullptr || !pair->HasPrivateKey() ||
        !pair->HalvesAgree())
        return nullptr;
    return pair;
}
