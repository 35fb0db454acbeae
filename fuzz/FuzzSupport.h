// What the fuzz targets share: a scratch data folder of their own, file
// helpers, and the fixed key pair that the seed containers are made for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "crypto/OsslPtr.h"

// The identifier of the fixed pair (tests/data/crypto/rsa2048-a.pem);
// scripts/fuzz-seeds.sh encrypts the seed containers for it.
constexpr char kFuzzKeyIdentifier[] = "5EED0000000000000000000000000001";

// The data folder (with keys/ and temp/), made once per process in
// $VARNHOLT_FUZZ_SCRATCH, or on memory-backed storage where there is some,
// and published as the program's folders; removed at exit. Ends in "/".
const std::string& ScratchFolder();

void WriteBytes(const std::string& path, const uint8_t* data, size_t size);
void WriteBytes(const std::string& path, const std::string& bytes);
// The whole file; "" when it is missing.
std::string ReadBytes(const std::string& path);

// The fixed pair's private key.
EVP_PKEY* FixedKey();

// A property that does not hold: prints it and aborts, so libFuzzer keeps the input.
[[noreturn]] void PropertyFailed(const char* file, int line, const char* what);
#define FUZZ_CHECK(condition) \
    ((condition) ? static_cast<void>(0) : PropertyFailed(__FILE__, __LINE__, #condition))

// Nothing of a run may stay in the temp folder.
void CheckTempFolderEmpty();
