#include "fuzz/FuzzSupport.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "crypto/RsaKey.h"
#include "util/FileUtil.h"
#include "util/FolderPaths.h"

namespace {

std::string MakeScratch()
{
    // /dev/shm keeps the many small writes off the disk; scripts/fuzz.sh names
    // a parent it removes itself, since a crash skips the clean-up at exit.
    const char* parent = std::getenv("VARNHOLT_FUZZ_SCRATCH");
    std::string base = parent && *parent ? parent : access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = base + "/varnholt-fuzz.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("varnholt fuzz: mkdtemp");
        std::abort();
    }
    DataFolders folders;
    if (!PrepareDataFolders(pattern, folders)) {
        std::fprintf(stderr, "varnholt fuzz: cannot prepare %s\n", pattern.c_str());
        std::abort();
    }
    SetFolderPaths(folders);
    static std::string removed;
    removed = pattern;
    std::atexit([] { DeleteFolderTree(removed); });
    return folders.data;
}

}  // namespace

const std::string& ScratchFolder()
{
    static const std::string folder = MakeScratch();
    return folder;
}

void WriteBytes(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* stream = std::fopen(path.c_str(), "wb");
    if (stream == nullptr || std::fwrite(data, 1, size, stream) != size || std::fclose(stream) != 0) {
        std::perror(path.c_str());
        std::abort();
    }
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    WriteBytes(path, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

EVP_PKEY* FixedKey()
{
    static EvpPkeyPtr key = [] {
        std::string pem;
        if (!ReadSmallFile(std::string(VARNHOLT_SOURCE_DIR) + "/tests/data/crypto/rsa2048-a.pem", pem))
            std::abort();
        return ReadRsaPrivatePem(pem);
    }();
    if (!key)
        std::abort();
    return key.get();
}

void PropertyFailed(const char* file, int line, const char* what)
{
    std::fprintf(stderr, "%s:%d: property failed: %s\n", file, line, what);
    std::abort();
}

void CheckTempFolderEmpty()
{
    int names = 0;
    if (DIR* dir = opendir(GetTempFolder().c_str())) {
        while (dirent* entry = readdir(dir))
            names += std::string(entry->d_name) != "." && std::string(entry->d_name) != "..";
        closedir(dir);
    }
    FUZZ_CHECK(names == 0);
}
