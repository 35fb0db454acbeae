// Downloading a destination's public-key file and reading the key from it.
#pragma once

#include <memory>
#include <string>

#include "crypto/KeyFiles.h"
#include "net/HttpDownload.h"

enum class FetchResult { Ok, DownloadFailed, NotPublicKey };

// Downloads url into a temporary file, reads it as a public-key file and
// deletes the temporary file whatever happened. nullptr on failure, with the
// reason in result.
std::unique_ptr<CPublicKey> FetchPublicKey(const std::string& url, FetchResult& result);
// The same, and errorText says why a download failed (HttpDownload's words,
// a TLS failure explained by ExplainNetFailure);
// "" otherwise. The download is followed and stopped through watch.
std::unique_ptr<CPublicKey> FetchPublicKey(const std::string& url, FetchResult& result, std::string& errorText,
                                           const DownloadWatch& watch = {});
