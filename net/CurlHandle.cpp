#include "net/CurlHandle.h"

#include <cstdio>
#include <cstdlib>

#include "net/NetSettings.h"

namespace {

// "30 s", "1.5 s": the limits are set in whole seconds, tests use fractions.
std::string Seconds(std::chrono::milliseconds span)
{
    const long long ms = span.count();
    std::string text = std::to_string(ms / 1000);
    if (ms % 1000 != 0) {
        char fraction[8];
        std::snprintf(fraction, sizeof fraction, ".%03lld", ms % 1000);
        std::string digits = fraction;
        while (digits.back() == '0')
            digits.pop_back();
        text += digits;
    }
    return text + " s";
}

}  // namespace

CCurlList::CCurlList(const std::vector<std::string>& items)
{
    if (!LoadCurl()) {
        m_ok = false;
        return;
    }
    for (const std::string& item : items) {
        curl_slist* grown = Curl().slist_append(m_list.get(), item.c_str());
        if (!grown) {
            m_ok = false;
            return;
        }
        m_list.release();
        m_list.reset(grown);
    }
}

bool SetTlsVerification(CURL* h)
{
    // libcurl ignores these variables; the curl tool honours them, and so do
    // we, so that a private CA can be named.
    const char* file = std::getenv("SSL_CERT_FILE");
    const char* dir = std::getenv("SSL_CERT_DIR");
    return Curl().easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
           Curl().easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
           (!file || !*file || Curl().easy_setopt(h, CURLOPT_CAINFO, file) == CURLE_OK) &&
           (!dir || !*dir || Curl().easy_setopt(h, CURLOPT_CAPATH, dir) == CURLE_OK);
}

CCurlEasy::CCurlEasy(const char* protocols, CurlBound bound) : m_bound(bound)
{
    if (!InitNetwork())
        return;
    m_handle.reset(Curl().easy_init());
    CURL* h = m_handle.get();
    if (!h)
        return;
    const NetTimeouts timeouts = GetNetTimeouts();
    m_connect = timeouts.connect;
    m_stall = timeouts.stall;
    // A server that drips a byte now and then must not hold a call for ever.
    m_whole = bound == CurlBound::Whole ? timeouts.total : timeouts.connect + 10 * timeouts.stall;
    // Whole seconds only; a stalled command reply is also caught by OnProgress.
    const long replySeconds = static_cast<long>((timeouts.stall.count() + 999) / 1000);
    m_valid = Curl().easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
              Curl().easy_setopt(h, CURLOPT_ERRORBUFFER, m_error) == CURLE_OK &&
              Curl().easy_setopt(h, CURLOPT_USERAGENT, "Varnholt") == CURLE_OK &&
              Curl().easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocols) == CURLE_OK &&
              Curl().easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                               static_cast<long>(timeouts.connect.count())) == CURLE_OK &&
              // FTP in active mode: the wait for the server's data connection.
              Curl().easy_setopt(h, CURLOPT_ACCEPTTIMEOUT_MS,
                               static_cast<long>(timeouts.connect.count())) == CURLE_OK &&
              Curl().easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT,
                               replySeconds < 1 ? 1L : replySeconds) == CURLE_OK &&
              Curl().easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(m_whole.count())) ==
                  CURLE_OK &&
              Curl().easy_setopt(h, CURLOPT_NOPROGRESS, 0L) == CURLE_OK &&
              Curl().easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &CCurlEasy::OnProgress) ==
                  CURLE_OK &&
              Curl().easy_setopt(h, CURLOPT_XFERINFODATA, this) == CURLE_OK;
}

CURLcode CCurlEasy::Perform()
{
    m_lastMove = std::chrono::steady_clock::now();
    m_moved = 0;
    m_stalled = false;
    m_wasCancelled = false;
    m_error[0] = '\0';
    const auto start = std::chrono::steady_clock::now();
    const CURLcode code = Curl().easy_perform(m_handle.get());
    m_took = std::chrono::steady_clock::now() - start;
    return code;
}

void CCurlEasy::Watch(std::function<void(uint64_t, uint64_t)> progress, std::function<bool()> cancelled)
{
    m_progress = std::move(progress);
    m_cancelled = std::move(cancelled);
}

std::string CCurlEasy::ErrorText(CURLcode code) const
{
    if (code == CURLE_OK)
        return {};
    // Our own abort says only "Callback aborted"; say what it was.
    if (code == CURLE_ABORTED_BY_CALLBACK && m_wasCancelled)
        return "Cancelled";
    if (code == CURLE_ABORTED_BY_CALLBACK && m_stalled)
        return "Operation timed out: no byte moved for " + Seconds(m_stall);
    if (code == CURLE_OPERATION_TIMEDOUT) {
        // libcurl's clock may run a little apart from ours.
        if (m_took + m_whole / 100 >= m_whole)
            return "Operation timed out: the whole transfer took longer than " + Seconds(m_whole);
        // Short of the whole limit a download has only the connect limit
        // left; an FTP session also waits for replies, which libcurl names.
        if (m_bound == CurlBound::Whole)
            return "Connection timed out: connecting took longer than " + Seconds(m_connect);
    }
    return m_error[0] != '\0' ? std::string(m_error) : CurlCodeText(code);
}

// libcurl calls this often while bytes flow and about once a second when
// they do not; the clock restarts with every byte.
int CCurlEasy::OnProgress(void* self, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t,
                          curl_off_t uploaded)
{
    auto* easy = static_cast<CCurlEasy*>(self);
    if (easy->m_progress)
        easy->m_progress(downloaded > 0 ? static_cast<uint64_t>(downloaded) : 0,
                         downloadTotal > 0 ? static_cast<uint64_t>(downloadTotal) : 0);
    if (easy->m_cancelled && easy->m_cancelled()) {
        easy->m_wasCancelled = true;
        return 1;
    }
    const auto now = std::chrono::steady_clock::now();
    if (downloaded + uploaded != easy->m_moved) {
        easy->m_moved = downloaded + uploaded;
        easy->m_lastMove = now;
        return 0;
    }
    if (now - easy->m_lastMove <= easy->m_stall)
        return 0;
    easy->m_stalled = true;
    return 1;
}
