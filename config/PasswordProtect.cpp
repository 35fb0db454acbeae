/*
 * Encrypts and decrypts a stored password in the `openssl enc` layout: the eight bytes "Salted__",
 * an eight-byte random salt, then Blowfish-CBC ciphertext. The key and IV come from one MD5 round
 * of EVP_BytesToKey over passphrase and salt. Blowfish is taken from OpenSSL's legacy provider,
 * which is loaded once per process with the default provider and unloaded at exit. Base64 helpers
 * with the standard alphabet and '=' padding turn these bytes into text and back.
 */
#include "config/PasswordProtect.h"

#include <cstdlib>
#include <memory>
#include <mutex>

#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

namespace {

constexpr char kMagic[] = "Salted__";
constexpr size_t kMagicSize = 8;
constexpr size_t kSaltSize = 8;

struct CipherFree {
    void operator()(EVP_CIPHER* c) const { EVP_CIPHER_free(c); }
};
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

std::unique_ptr<EVP_CIPHER, CipherFree> FetchBlowfish()
{
    // Each call fetches its own cipher object, which CipherFree releases when the pointer goes out
    // of scope; nullptr when either provider failed to load.
    if (!LoadLegacyProvider())
        return nullptr;
    return std::unique_ptr<EVP_CIPHER, CipherFree>(EVP_CIPHER_fetch(nullptr, "BF-CBC", nullptr));
}

// Runs Blowfish-CBC over input with the key and IV that `openssl enc -md md5`
// derives from passphrase and salt (one MD5 round).
bool RunCipher(bool encrypt, const std::string& passphrase, const unsigned char* salt, const std::string& input,
               std::string& output)
{
    auto cipher = FetchBlowfish();
    if (!cipher)
        return false;
    unsigned char key[EVP_MAX_KEY_LENGTH];
    unsigned char iv[EVP_MAX_IV_LENGTH];
    if (EVP_BytesToKey(cipher.get(), EVP_md5(), salt, reinterpret_cast<const unsigned char*>(passphrase.data()),
                       static_cast<int>(passphrase.size()), 1, key, iv) <= 0)
        return false;
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_CipherInit_ex2(ctx.get(), cipher.get(), key, iv, encrypt ? 1 : 0, nullptr) != 1)
        return false;
    // One extra block leaves room for the padding block that encryption adds.
    std::string out(input.size() + static_cast<size_t>(EVP_CIPHER_get_block_size(cipher.get())), '\0');
    int n = 0;
    int tail = 0;
    auto* dest = reinterpret_cast<unsigned char*>(out.data());
    if (EVP_CipherUpdate(ctx.get(), dest, &n, reinterpret_cast<const unsigned char*>(input.data()),
                         static_cast<int>(input.size())) != 1)
        return false;
    // On decryption this checks and strips the padding, so a wrong passphrase usually fails here
    // instead of yielding garbage.
    if (EVP_CipherFinal_ex(ctx.get(), dest + n, &tail) != 1)
        return false;
    // n + tail is the real output length, so the spare room is cut off.
    out.resize(static_cast<size_t>(n + tail));
    output = std::move(out);
    return true;
}

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

}  // namespace

namespace {

OSSL_PROVIDER* g_defaultProvider = nullptr;
OSSL_PROVIDER* g_legacyProvider = nullptr;

// Runs before OpenSSL's own clean-up (registered earlier, so run later), which
// frees only what nobody holds: the loads are given back first.
void UnloadProviders()
{
    if (g_legacyProvider != nullptr)
        OSSL_PROVIDER_unload(g_legacyProvider);
    if (g_defaultProvider != nullptr)
        OSSL_PROVIDER_unload(g_defaultProvider);
    g_legacyProvider = g_defaultProvider = nullptr;
}

}  // namespace

bool LoadLegacyProvider()
{
    // The lambda runs once per process as a function-local static initializer, and later calls
    // reuse its result: a failed load is not retried.
    static bool loaded = [] {
        // Loading "legacy" explicitly unloads the implicit default, so take both.
        g_defaultProvider = OSSL_PROVIDER_load(nullptr, "default");
        g_legacyProvider = OSSL_PROVIDER_load(nullptr, "legacy");
        std::atexit(UnloadProviders);
        return g_defaultProvider != nullptr && g_legacyProvider != nullptr;
    }();
    return loaded;
}

bool ProtectPassword(const std::string& password, const std::string& passphrase, std::string& bytes)
{
    unsigned char salt[kSaltSize];
    // A fresh salt per call makes two protections of the same password differ.
    if (RAND_bytes(salt, sizeof salt) != 1)
        return false;
    std::string ciphertext;
    if (!RunCipher(true, passphrase, salt, password, ciphertext))
        return false;
    bytes.assign(kMagic, kMagicSize);
    bytes.append(reinterpret_cast<const char*>(salt), kSaltSize);
    bytes += ciphertext;
    return true;
}

bool UnprotectPassword(const std::string& bytes, const std::string& passphrase, std::string& password)
{
    // Anything shorter than the 16 bytes of magic and salt, or not starting with the magic, is
    // refused before any cipher work.
    if (bytes.size() < kMagicSize + kSaltSize || bytes.compare(0, kMagicSize, kMagic) != 0)
        return false;
    const auto* salt = reinterpret_cast<const unsigned char*>(bytes.data() + kMagicSize);
    std::string plain;
    if (!RunCipher(false, passphrase, salt, bytes.substr(kMagicSize + kSaltSize), plain))
        return false;
    // The stored password is C text: it ends at the first NUL.
    password = plain.substr(0, plain.find('\0'));
    return true;
}

std::string EncodeBase64(const std::string& bytes)
{
    std::string text;
    // Every three bytes become four characters, the last group padded, so 4 bytes reserve 8
    // characters.
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            v |= static_cast<unsigned char>(bytes[i + 2]);
        text += kAlphabet[(v >> 18) & 63];
        text += kAlphabet[(v >> 12) & 63];
        // Missing bytes of the final group become '='. For example, "Ma" (0x4D 0x61) packs to
        // 0x4D6100 and encodes as "TWE=".
        text += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
        text += i + 2 < bytes.size() ? kAlphabet[v & 63] : '=';
    }
    return text;
}

std::string DecodeBase64(const std::string& text)
{
    // Only whole four-character groups are accepted. Malformed input returns an empty string,
    // which is also the result for empty input.
    if (text.size() % 4 != 0)
        return {};
    std::string bytes;
    for (size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        int pad = 0;
        unsigned v = 0;
        for (size_t j = 0; j < 4; ++j) {
            char c = text[i + j];
            // '=' is allowed only in the third or fourth position of the last group. It shifts in
            // zero bits so the three byte positions stay fixed.
            if (c == '=' && last && j >= 2) {
                ++pad;
                v <<= 6;
                continue;
            }
            int value = Value(c);
            // A real character after padding, as in "ab=c", or any character outside the alphabet
            // rejects the whole text.
            if (value < 0 || pad > 0)
                return {};
            v = (v << 6) | static_cast<unsigned>(value);
        }
        bytes += static_cast<char>((v >> 16) & 0xFF);
        // One pad leaves two bytes and two pads leave one, so "TWE=" decodes back to "Ma".
        if (pad < 2)
            bytes += static_cast<char>((v >> 8) & 0xFF);
        if (pad < 1)
            bytes += static_cast<char>(v & 0xFF);
    }
    return bytes;
}
