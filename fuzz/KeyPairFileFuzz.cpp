// The key pair file reader (also the import of an exported pair). An accepted
// file reads back the same from the bytes the program builds for its parts.
#include "crypto/KeyFiles.h"
#include "crypto/RsaKey.h"
#include "fuzz/FuzzSupport.h"

namespace {

bool SameKey(EVP_PKEY* a, EVP_PKEY* b)
{
    return (a == nullptr && b == nullptr) || (a != nullptr && b != nullptr && EVP_PKEY_eq(a, b) == 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = ScratchFolder() + "pair.exp";
    WriteBytes(path, data, size);
    std::unique_ptr<CKeyPair> pair = CKeyPair::ReadFromFile(path);
    std::unique_ptr<CKeyPair> imported = ReadKeyPairExportFile(path);
    // An import is a read with more demands.
    FUZZ_CHECK(!imported || pair);
    if (!pair)
        return 0;
    if (imported) {
        FUZZ_CHECK(imported->GetKey() != nullptr && imported->GetIdentifier() == pair->GetIdentifier());
        FUZZ_CHECK(!imported->GetKeyFilePath().empty());
    }
    FUZZ_CHECK(pair->GetIdentifier().size() <= 32 && pair->GetCreationStamp().size() <= 17);

    std::string publicPem, privatePem;
    if (pair->GetKey() != nullptr)
        FUZZ_CHECK(WriteRsaPublicPem(pair->GetKey(), publicPem));
    if (pair->HasPrivateKey())
        FUZZ_CHECK(WriteRsaPrivatePem(pair->GetKey(), privatePem));
    std::string built =
        CKeyPair::BuildKeyPairFile(pair->GetIdentifier(), pair->GetCreationStamp(), publicPem, privatePem);
    WriteBytes(path, built);
    std::unique_ptr<CKeyPair> again = CKeyPair::ReadFromFile(path);
    FUZZ_CHECK(again != nullptr);
    FUZZ_CHECK(again->GetIdentifier() == pair->GetIdentifier());
    FUZZ_CHECK(again->GetCreationStamp() == pair->GetCreationStamp());
    FUZZ_CHECK(again->HasPrivateKey() == pair->HasPrivateKey());
    FUZZ_CHECK(SameKey(again->GetKey(), pair->GetKey()));
    return 0;
}
