/*
 * Resolves the libcurl functions this program uses by name from the shared library at run time,
 * once per process. LoadOnce opens the library and looks up each symbol; Library keeps that result
 * in a function-local static that every later call shares. LoadCurl reports success and the reason
 * for failure, while Curl hands out the function table and aborts when loading failed, so callers
 * must check LoadCurl first.
 */
#include "net/CurlApi.h"

#include <dlfcn.h>

#include <cstdlib>

namespace {

// The soname of the ABI the headers describe (stable since libcurl 7.16).
constexpr const char* kLibraryName = "libcurl.so.4";

struct Loaded {
    CurlApi api{};
    bool ok = false;
    std::string why;
};

// Casts the dlsym result to the member's own pointer type; on a miss it records which name was
// absent.
template <typename Function>
bool Find(void* library, const char* name, Function& function, std::string& why)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
    if (function == nullptr)
        why = std::string(kLibraryName) + ": " + name + " is missing";
    return function != nullptr;
}

Loaded LoadOnce()
{
    Loaded loaded;
    // Never closed: libcurl keeps process-wide state until exit.
    void* library = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* error = dlerror();
        loaded.why = error != nullptr ? error : kLibraryName;
        return loaded;
    }
    CurlApi& api = loaded.api;
    std::string& why = loaded.why;
    // The && chain stops at the first missing symbol, so why names only that one and the later
    // members stay null from api{}.
    loaded.ok = Find(library, "curl_global_init", api.global_init, why) &&
                Find(library, "curl_easy_init", api.easy_init, why) &&
                Find(library, "curl_easy_setopt", api.easy_setopt, why) &&
                Find(library, "curl_easy_perform", api.easy_perform, why) &&
                Find(library, "curl_easy_getinfo", api.easy_getinfo, why) &&
                Find(library, "curl_easy_cleanup", api.easy_cleanup, why) &&
                Find(library, "curl_easy_strerror", api.easy_strerror, why) &&
                Find(library, "curl_slist_append", api.slist_append, why) &&
                Find(library, "curl_slist_free_all", api.slist_free_all, why);
    return loaded;
}

const Loaded& Library()
{
    // A function-local static is initialised once even when several threads call at the same time,
    // so the library is opened a single time.
    static const Loaded loaded = LoadOnce();
    return loaded;
}

}  // namespace

bool LoadCurl(std::string* why)
{
    const Loaded& loaded = Library();
    if (!loaded.ok && why != nullptr)
        *why = loaded.why;
    return loaded.ok;
}

const CurlApi& Curl()
{
    const Loaded& loaded = Library();
    if (!loaded.ok)
        std::abort();  // a caller skipped LoadCurl
    return loaded.api;
}

std::string CurlCodeText(CURLcode code)
{
    std::string why;
    // With no library there is no code text to give, so the load failure is returned instead.
    if (!LoadCurl(&why))
        return why;
    return Curl().easy_strerror(code);
}
