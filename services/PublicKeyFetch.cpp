/*
 * Fetches a public key by downloading it to a temporary file and parsing that file. result tells a
 * failed download apart from content that is no key, and the download is removed in both cases.
 */
#include "services/PublicKeyFetch.h"

#include "net/HttpDownload.h"
#include "services/NetCause.h"
#include "util/FileUtil.h"

std::unique_ptr<CPublicKey> FetchPublicKey(const std::string& url, FetchResult& result)
{
    std::string errorText;
    return FetchPublicKey(url, result, errorText);
}

std::unique_ptr<CPublicKey> FetchPublicKey(const std::string& url, FetchResult& result, std::string& errorText,
                                           const DownloadWatch& watch)
{
    std::string downloaded;
    std::unique_ptr<CPublicKey> key;
    if (!HttpDownload(url, downloaded, errorText, watch)) {
        // Only a failed download gets its text rewritten; on success errorText keeps whatever
        // HttpDownload left in it.
        errorText = ExplainNetFailure(errorText);
        result = FetchResult::DownloadFailed;
    } else {
        key = CPublicKey::ReadFromFile(downloaded);
        result = key ? FetchResult::Ok : FetchResult::NotPublicKey;
    }
    // The temporary file goes whenever HttpDownload named one, whether the key parsed or not.
    if (!downloaded.empty())
        DeleteFileForce(downloaded);
    return key;
}
