// The public-key file reader. An accepted file reads back the same from the
// bytes the program writes for that key, and only its first bytes count.
#include "crypto/KeyFiles.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = ScratchFolder() + "public.key";
    WriteBytes(path, data, size);
    std::unique_ptr<CPublicKey> key = CPublicKey::ReadFromFile(path);

    // Bytes past the reader's limit never change the outcome.
    if (size > CPublicKey::kPublicFileReadLimit) {
        WriteBytes(path, data, CPublicKey::kPublicFileReadLimit);
        std::unique_ptr<CPublicKey> head = CPublicKey::ReadFromFile(path);
        FUZZ_CHECK((head != nullptr) == (key != nullptr));
        if (key)
            FUZZ_CHECK(EVP_PKEY_eq(head->GetKey(), key->GetKey()) == 1);
    }
    if (!key)
        return 0;
    FUZZ_CHECK(key->GetKey() != nullptr && key->GetIdentifier().size() == 32);

    std::string written;
    FUZZ_CHECK(key->BuildPublicKeyFile(written));
    WriteBytes(path, written);
    std::unique_ptr<CPublicKey> again = CPublicKey::ReadFromFile(path);
    FUZZ_CHECK(again != nullptr);
    FUZZ_CHECK(again->GetIdentifier() == key->GetIdentifier());
    FUZZ_CHECK(EVP_PKEY_eq(again->GetKey(), key->GetKey()) == 1);
    std::string rewritten;
    FUZZ_CHECK(again->BuildPublicKeyFile(rewritten) && rewritten == written);
    return 0;
}
