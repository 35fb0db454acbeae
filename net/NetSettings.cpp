/*
 * Holds libcurl's one-time start-up and the time-outs. A mutex-guarded override from
 * SetNetTimeouts wins; otherwise two environment variables are read afresh on every call, and the
 * struct's defaults fill whatever they leave unset.
 */
#include "net/NetSettings.h"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

#include "net/CurlApi.h"

namespace {

std::mutex g_mutex;
std::optional<NetTimeouts> g_override;

std::optional<std::chrono::seconds> TimeoutFromEnvironment(const char* name)
{
    const char* text = std::getenv(name);
    if (!text || !*text)
        return std::nullopt;
    char* end = nullptr;
    long seconds = std::strtol(text, &end, 10);
    // strtol skips leading blanks, so " 30" gives 30, but any trailing byte ("30s") rejects the
    // value. The accepted range is 1 to 86400, and an overflow's LONG_MAX falls outside it.
    if (*end != '\0' || seconds <= 0 || seconds > 24 * 3600)
        return std::nullopt;
    return std::chrono::seconds(seconds);
}

}  // namespace

bool InitNetwork()
{
    // A function-local static is initialised once even when first calls race, and a failed
    // start-up is kept, never retried.
    static const bool ready = LoadCurl() && Curl().global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

NetTimeouts GetNetTimeouts()
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_override)
            return *g_override;
    }
    NetTimeouts timeouts;
    // The first variable sets both connect and stall; total keeps its default unless the second
    // variable is valid.
    if (auto seconds = TimeoutFromEnvironment("VARNHOLT_NET_TIMEOUT")) {
        timeouts.connect = *seconds;
        timeouts.stall = *seconds;
    }
    if (auto seconds = TimeoutFromEnvironment("VARNHOLT_NET_TOTAL_TIMEOUT"))
        timeouts.total = *seconds;
    return timeouts;
}

void SetNetTimeouts(const NetTimeouts& timeouts)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_override = timeouts;
}

void ClearNetTimeouts()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_override.reset();
}
