// The stored FTP password's unprotection: Base64, then the salted Blowfish
// layout. Whatever unprotects comes back the same through protection.
#include "config/PasswordProtect.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte splits the input: a passphrase, then the stored text.
    if (size == 0)
        return 0;
    size_t split = std::min<size_t>(data[0], size - 1);
    std::string passphrase(reinterpret_cast<const char*>(data + 1), split);
    std::string text(reinterpret_cast<const char*>(data + 1 + split), size - 1 - split);

    // Base64 both ways: decoded text encodes to something that decodes the same.
    std::string bytes = DecodeBase64(text);
    if (!bytes.empty()) {
        FUZZ_CHECK(bytes.size() == text.size() / 4 * 3 - (text.size() - text.find_last_not_of('=') - 1));
        FUZZ_CHECK(DecodeBase64(EncodeBase64(bytes)) == bytes);
    }
    FUZZ_CHECK(DecodeBase64(EncodeBase64(text)) == text);

    // The stored form as it stands and as Base64 decoded: a result is C text
    // that protects and unprotects to itself.
    for (const std::string* stored : {&text, &bytes}) {
        std::string password;
        if (!UnprotectPassword(*stored, passphrase, password))
            continue;
        FUZZ_CHECK(password.find('\0') == std::string::npos);
        std::string again, back;
        FUZZ_CHECK(ProtectPassword(password, passphrase, again));
        FUZZ_CHECK(UnprotectPassword(again, passphrase, back) && back == password);
    }
    return 0;
}
