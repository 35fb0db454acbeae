// Loaded with LD_PRELOAD into a process under test: reads of the file named
// by VARNHOLT_FAIL_READ_PATH fail with EIO after VARNHOLT_FAIL_READ_AFTER
// bytes, the way a failing disk fails a read in the middle of a file.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

namespace {

FILE* g_victim = nullptr;
long g_done = 0;
bool g_failed = false;

template <typename F>
F Real(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

FILE* fopen(const char* path, const char* mode)
{
    static auto real = Real<FILE* (*)(const char*, const char*)>("fopen");
    FILE* stream = real(path, mode);
    const char* target = std::getenv("VARNHOLT_FAIL_READ_PATH");
    if (stream && target && std::strcmp(path, target) == 0) {
        g_victim = stream;
        g_done = 0;
        g_failed = false;
    }
    return stream;
}

size_t fread(void* buffer, size_t size, size_t count, FILE* stream)
{
    static auto real = Real<size_t (*)(void*, size_t, size_t, FILE*)>("fread");
    if (stream != g_victim || size != 1)
        return real(buffer, size, count, stream);
    const char* after = std::getenv("VARNHOLT_FAIL_READ_AFTER");
    long limit = after ? std::atol(after) : 0;
    size_t want = count;
    if (g_done + static_cast<long>(want) > limit) {
        want = g_done < limit ? static_cast<size_t>(limit - g_done) : 0;
        g_failed = true;
    }
    size_t got = want > 0 ? real(buffer, 1, want, stream) : 0;
    g_done += static_cast<long>(got);
    if (g_failed)
        errno = EIO;
    return got;
}

int ferror(FILE* stream)
{
    static auto real = Real<int (*)(FILE*)>("ferror");
    return (stream == g_victim && g_failed) ? 1 : real(stream);
}

int fclose(FILE* stream)
{
    static auto real = Real<int (*)(FILE*)>("fclose");
    if (stream == g_victim)
        g_victim = nullptr;
    return real(stream);
}
}
