// Owning wrappers for libcurl handles and the options every transfer shares.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/CurlApi.h"

// A string list for header and command options; it must outlive the transfer.
// Not Ok when libcurl is missing or memory ran out.
class CCurlList {
public:
    explicit CCurlList(const std::vector<std::string>& items = {});
    bool Ok() const { return m_ok; }
    curl_slist* Get() const { return m_list.get(); }

private:
    struct Deleter {
        void operator()(curl_slist* list) const { Curl().slist_free_all(list); }
    };
    std::unique_ptr<curl_slist, Deleter> m_list;
    bool m_ok = true;
};

// Makes h verify the server's certificate and name against the system's
// trust store, or the CA file and folder that SSL_CERT_FILE and SSL_CERT_DIR
// name. Never turned off: a TLS connection to an unchecked server would
// protect nothing.
bool SetTlsVerification(CURL* h);

// How long one Perform of a handle may take in all.
enum class CurlBound {
    // The total time-out: one Perform is a whole download.
    Whole,
    // connect + 10 × stall: one command of an FTP session, which takes several.
    Step,
};

// An easy handle with the shared options set: no signals (the work may run
// off the main thread), the agent name, the given protocols only, and the
// connect, stall and overall time-outs. Connections it opens live as long as
// it does.
class CCurlEasy {
public:
    CCurlEasy(const char* protocols, CurlBound bound);
    CCurlEasy(const CCurlEasy&) = delete;
    CCurlEasy& operator=(const CCurlEasy&) = delete;

    // False when libcurl could not be started or refused an option.
    bool Valid() const { return m_valid; }
    CURL* Get() const { return m_handle.get(); }
    // curl_easy_perform, aborted once no byte has moved for the stall time.
    CURLcode Perform();
    // Followed by the caller: progress gets the bytes received and the size
    // when known (else 0); cancelled returning true stops the transfer.
    void Watch(std::function<void(uint64_t, uint64_t)> progress, std::function<bool()> cancelled);
    // Whether the last Perform ended because cancelled said so.
    bool WasCancelled() const { return m_wasCancelled; }
    // Why the last Perform failed, in libcurl's words ("Connection refused",
    // "SSL certificate problem: ..."): its detailed text, else the code's. A
    // time-out names the limit that ended it: connecting, the stall or the
    // whole transfer.
    std::string ErrorText(CURLcode code) const;

private:
    static int OnProgress(void* self, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t,
                          curl_off_t uploaded);

    struct Deleter {
        void operator()(CURL* handle) const { Curl().easy_cleanup(handle); }
    };
    std::unique_ptr<CURL, Deleter> m_handle;
    bool m_valid = false;
    char m_error[CURL_ERROR_SIZE] = {};
    CurlBound m_bound;
    std::chrono::milliseconds m_connect{0};
    std::chrono::milliseconds m_stall{0};
    std::chrono::milliseconds m_whole{0};
    std::chrono::steady_clock::duration m_took{};
    std::chrono::steady_clock::time_point m_lastMove;
    curl_off_t m_moved = 0;
    bool m_stalled = false;
    std::function<void(uint64_t, uint64_t)> m_progress;
    std::function<bool()> m_cancelled;
    bool m_wasCancelled = false;
};
