// Key classes and the two files in which keys travel: the key pair file (also
// the ".exp" export file) and the public-key file (also the published and the
// exported ".key" file).
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include <openssl/evp.h>

#include "crypto/ContainerFormat.h"
#include "crypto/OsslPtr.h"

class CPublicKey {
public:
    // A reader looks at no more than this many bytes of a public-key file.
    static constexpr size_t kPublicFileReadLimit = 2000;
    // "guid=" + 32 characters + LF.
    static constexpr size_t kIdentifierLineSize = 38;

    CPublicKey() = default;
    explicit CPublicKey(std::string identifier) : m_identifier(std::move(identifier)) {}
    virtual ~CPublicKey();
    CPublicKey(const CPublicKey&) = delete;
    CPublicKey& operator=(const CPublicKey&) = delete;

    // Reads and checks a public-key file; nullptr when it is not one.
    static std::unique_ptr<CPublicKey> ReadFromFile(const std::string& path);
    // Writes the public-key file into a new temporary file of the temp folder
    // and hands out its path; the caller deletes it.
    bool WriteToTempFile(std::string& path);
    // Writes the public-key file to path, refusing an existing one.
    virtual bool SaveToFile(const std::string& path);
    // Replaces the key by the one in the texts. No public text leaves the
    // object without a key and succeeds. A public key ignores privatePem.
    virtual bool LoadPem(const std::string* publicPem, const std::string* privatePem = nullptr);

    // The public-key file bytes: identifier line, then the public key PEM.
    bool BuildPublicKeyFile(std::string& bytes) const;

    const std::string& GetIdentifier() const { return m_identifier; }
    EVP_PKEY* GetKey() const { return m_key.get(); }
    // Filled afresh by every encryption: total ciphertext length, AES key, IV.
    unsigned char* DataKeyBlock() { return m_dataKeyBlock; }
    // Another holder of the same public key with a data key block of its
    // own, so that two files can be encrypted for it at once.
    std::unique_ptr<CPublicKey> Twin() const;

protected:
    void SetKey(EvpPkeyPtr key) { m_key = std::move(key); }
    void SetIdentifier(std::string identifier) { m_identifier = std::move(identifier); }

private:
    EvpPkeyPtr m_key;
    std::string m_identifier;
    unsigned char m_dataKeyBlock[Enj::kDataKeyBlockSize] = {};
};

class CKeyPair : public CPublicKey {
public:
    static constexpr size_t kHeaderSize = 68;
    static constexpr size_t kMaxPublicText = 20000;
    static constexpr size_t kMaxPrivateText = 40000;

    // Takes ownership of a freshly generated key and gives it a new identifier
    // and key file path. Without an identifier the pair cannot be saved.
    explicit CKeyPair(EVP_PKEY* generatedKey);
    // A pair as read from a file; the key follows through LoadPem.
    CKeyPair(std::string identifier, std::string creationStamp);

    // Reads and checks a key pair file; nullptr when it is not one.
    static std::unique_ptr<CKeyPair> ReadFromFile(const std::string& path);
    // Writes the key pair file to path, refusing an existing one, and stamps
    // the pair with the current time. With a passphrase the private key text
    // is sealed under it.
    bool SaveToFile(const std::string& path) override;
    bool SaveToFile(const std::string& path, const std::string& passphrase);
    // The private text, when given, replaces the key read from the public one.
    bool LoadPem(const std::string* publicPem, const std::string* privatePem = nullptr) override;

    // Keys folder + identifier + ".key"; empty unless the identifier is a
    // proper key identifier (it becomes a file name).
    const std::string& GetKeyFilePath() const { return m_keyFilePath; }
    const std::string& GetCreationStamp() const { return m_creationStamp; }
    bool HasPrivateKey() const;
    // The file's private key is under a passphrase. Such a pair is read with
    // its public key only, until Unlock opens the private one.
    bool IsProtected() const { return !m_sealedPrivate.empty(); }
    bool IsLocked() const { return IsProtected() && !HasPrivateKey(); }
    // False for a wrong passphrase; true at once when nothing is locked.
    bool Unlock(const std::string& passphrase);
    // Opens it with a private key unlocked before (kept for the session);
    // false unless that is this pair's.
    bool UnlockWith(EVP_PKEY* privateKey);
    // The bytes of this pair's file with its identifier and stamp, the
    // private key sealed under passphrase or, with an empty one, in the
    // form older readers take. Needs the private key (unlocked).
    bool BuildFileBytes(const std::string& passphrase, std::string& bytes) const;
    // False when the private key read is not the other half of the public one.
    bool HalvesAgree() const { return m_halvesAgree; }

    // The bytes of a key pair file with the given parts; a text may be empty.
    static std::string BuildKeyPairFile(const std::string& identifier, const std::string& stamp,
                                        const std::string& publicPem, const std::string& privatePem);

private:
    void SetKeyFilePath();

    std::string m_keyFilePath;
    std::string m_creationStamp;
    std::string m_sealedPrivate;  // the private key text as read, when sealed
    bool m_halvesAgree = true;
};

// Reads a file offered for import: a key pair file with a proper identifier
// (32 characters 0-9/A-F, since it becomes a file name in the keys folder),
// a private key, and a public key whose other half it is. nullptr when it is
// not a correct key pair export file. A pair under a passphrase is opened
// with the one given; locked is set when it stays shut (none given or a
// wrong one), and nullptr is returned then too.
std::unique_ptr<CKeyPair> ReadKeyPairExportFile(const std::string& path, const std::string& passphrase = {},
                                                bool* locked = nullptr);
