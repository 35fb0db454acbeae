#include "net/HttpDownload.h"

#include <cstdint>
#include <cstdio>
#include <ctime>

#include "net/CurlHandle.h"
#include "net/NetSettings.h"
#include "net/ServerUrl.h"
#include "util/FileUtil.h"
#include "util/Handles.h"

namespace {

bool IsSuccess(long status)
{
    return status >= 200 && status < 300;
}

// Receives the body into a temporary file made when the first byte arrives.
// A body that comes with a status outside 2xx (an error page) is refused at
// its first byte, so it never reaches the disk nor counts against the size.
class CBodySink {
public:
    CBodySink(CURL* handle, std::string& outputPath) : m_handle(handle), m_outputPath(outputPath) {}

    static size_t Write(char* data, size_t size, size_t count, void* self)
    {
        return static_cast<CBodySink*>(self)->Append(data, size * count) ? size * count : 0;
    }

    // Closes the file; false when anything failed to reach it.
    bool Finish()
    {
        if (!m_file)
            return !m_failed;
        bool ok = !m_failed && std::ferror(m_file.get()) == 0;
        if (std::fclose(m_file.release()) != 0)
            ok = false;
        return ok;
    }

    bool MadeFile() const { return m_madeFile; }
    std::uint64_t Received() const { return m_received; }
    // Whether a body was refused for its status.
    bool RefusedStatus() const { return m_refusedStatus; }

private:
    bool Append(const char* data, size_t size)
    {
        if (size == 0)
            return true;
        if (m_received == 0) {
            long status = 0;
            Curl().easy_getinfo(m_handle, CURLINFO_RESPONSE_CODE, &status);
            if (!IsSuccess(status)) {
                m_refusedStatus = true;
                return false;
            }
        }
        m_received += size;
        if (m_received > kMaxDownloadBytes || !Open() ||
            std::fwrite(data, 1, size, m_file.get()) != size) {
            m_failed = true;
            return false;
        }
        return true;
    }

    bool Open()
    {
        if (m_file)
            return true;
        if (m_madeFile)
            return false;
        std::string path = MakeTempFile();
        if (path.empty())
            return false;
        m_outputPath = path;
        m_madeFile = true;
        m_file.reset(OpenFileStream(path, "wb"));
        return m_file != nullptr;
    }

    CURL* m_handle;
    std::string& m_outputPath;
    FilePtr m_file;
    std::uint64_t m_received = 0;
    bool m_refusedStatus = false;
    bool m_madeFile = false;
    bool m_failed = false;
};

// The low 32 bits of the seconds since 1970, printed signed.
std::string DummyValue()
{
    auto seconds = static_cast<std::uint32_t>(static_cast<std::uint64_t>(std::time(nullptr)));
    return std::to_string(static_cast<std::int32_t>(seconds));
}

}  // namespace

bool HttpDownload(const std::string& url, std::string& outputPath)
{
    std::string errorText;
    return HttpDownload(url, outputPath, errorText);
}

bool HttpDownload(const std::string& url, std::string& outputPath, std::string& errorText,
                  const DownloadWatch& watch)
{
    errorText.clear();
    ServerUrl address;
    std::string scheme;
    if (SplitServerUrl(url, "http://", 80, address))
        scheme = "http://";
    else if (SplitServerUrl(url, "https://", 443, address))
        scheme = "https://";
    if (scheme.empty()) {
        errorText = CurlCodeText(CURLE_URL_MALFORMAT);
        return false;
    }
    const bool secure = scheme == "https://";

    // The object name goes out as written; only bytes that cannot stand in a
    // request line (blanks, controls, non-ASCII, delimiters such as "<" or "\"")
    // and "#", which would cut the rest off as a fragment, are escaped.
    const std::string object = "/" + address.path + "?dummy=" + DummyValue();
    const std::string target = PercentEncode(object, "/?&=%+:@!$'()*,;");
    const std::string fullUrl =
        scheme + address.host + ":" + std::to_string(address.port) + target;

    CCurlEasy easy("http,https", CurlBound::Whole);
    CCurlList headers({"Cache-Control: no-cache", "Pragma: no-cache"});
    if (!easy.Valid() || !headers.Ok()) {
        errorText = CurlCodeText(CURLE_FAILED_INIT);
        return false;
    }
    CURL* h = easy.Get();
    CBodySink sink(h, outputPath);
    // A destination registered as HTTPS is never served in clear: its
    // certificate check would protect nothing.
    const char* redirectProtocols = secure ? "https" : "http,https";
    bool ok = Curl().easy_setopt(h, CURLOPT_URL, fullUrl.c_str()) == CURLE_OK &&
              Curl().easy_setopt(h, CURLOPT_PATH_AS_IS, 1L) == CURLE_OK &&
              Curl().easy_setopt(h, CURLOPT_HTTPGET, 1L) == CURLE_OK &&
              Curl().easy_setopt(h, CURLOPT_HTTPHEADER, headers.Get()) == CURLE_OK &&
              Curl().easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
              Curl().easy_setopt(h, CURLOPT_MAXREDIRS, 10L) == CURLE_OK &&
              Curl().easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, redirectProtocols) == CURLE_OK &&
              SetTlsVerification(h) &&
              Curl().easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE,
                               static_cast<curl_off_t>(kMaxDownloadBytes)) == CURLE_OK &&
              Curl().easy_setopt(h, CURLOPT_WRITEFUNCTION, &CBodySink::Write) == CURLE_OK &&
              Curl().easy_setopt(h, CURLOPT_WRITEDATA, &sink) == CURLE_OK;
    easy.Watch(watch.progress, watch.cancelled);
    CURLcode code = ok ? easy.Perform() : CURLE_FAILED_INIT;
    // The status of the last answer. Its body was refused at the first byte;
    // an error page without a body, one announced as too big, or a redirect
    // that gave no Location shows only here.
    long status = 0;
    Curl().easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    const bool refused = (code == CURLE_WRITE_ERROR && sink.RefusedStatus()) ||
                         (code == CURLE_FILESIZE_EXCEEDED && status >= 400) ||
                         (code == CURLE_OK && !IsSuccess(status));
    if (refused)
        errorText = "HTTP status " + std::to_string(status);
    // The first request is https, so only a redirect can lead elsewhere.
    else if (code == CURLE_UNSUPPORTED_PROTOCOL && secure)
        errorText = "Redirect away from https refused: " + easy.ErrorText(code);
    else if (code == CURLE_WRITE_ERROR && sink.Received() > kMaxDownloadBytes)
        errorText = CurlCodeText(CURLE_FILESIZE_EXCEEDED);
    else
        errorText = easy.ErrorText(code);
    // The file is closed before it may be deleted, whatever happened.
    const bool written = sink.Finish();
    if (code == CURLE_OK && !refused && !written)
        errorText = CurlCodeText(CURLE_WRITE_ERROR);
    else if (code == CURLE_OK && !refused && sink.Received() == 0)
        errorText = "Empty response body";
    ok = code == CURLE_OK && !refused && written && sink.Received() > 0;
    if (!ok && sink.MadeFile())
        DeleteFileForce(outputPath);
    if (ok)
        errorText.clear();
    return ok;
}
