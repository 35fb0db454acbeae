// Fetches one file by HTTP or HTTPS into a new temporary file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// What a caller may follow and stop of a download; both may be empty.
struct DownloadWatch {
    // Bytes of body so far, and the size when the server told it (else 0).
    std::function<void(uint64_t done, uint64_t total)> progress;
    // True stops the transfer: at once while bytes move, within about a
    // second while waiting for a server (libcurl's own pace).
    std::function<bool()> cancelled;
};

// GETs the URL ("http://" or "https://" in any letter case, host, optional
// ":port", "/", path) as the object "/<path>?dummy=<seconds since 1970>", so
// no cache answers with an old copy. True when the final answer has a 2xx
// status and at least one byte of body arrived in full: outputPath then names
// the temporary file (temp folder) that holds it, and the caller deletes it.
// False otherwise, and no temporary file remains; outputPath is untouched or
// names the deleted file. Any other final status (an error page, a redirect
// without a Location), a body over kMaxDownloadBytes, a transfer that stalled,
// was cut short or went over the total time-out, an untrusted certificate and
// a redirect from an https URL to an http one all give false.
bool HttpDownload(const std::string& url, std::string& outputPath);
// The same, and on failure errorText says why, mostly in libcurl's words
// ("Connection refused", "SSL certificate problem: ...") or as "HTTP status
// 404"; a time-out names the limit that ended it. "" on success. The download
// is followed and stopped through watch; a stopped download fails and leaves
// no file.
bool HttpDownload(const std::string& url, std::string& outputPath, std::string& errorText,
                  const DownloadWatch& watch = {});
