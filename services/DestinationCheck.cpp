/*
 * Fetches the key once and turns the fetch result into 0 or a message number. Any result other
 * than Ok and DownloadFailed is told as not a public key.
 */
#include "services/DestinationCheck.h"

#include "services/PublicKeyFetch.h"
#include "res/StringTable.h"

int CheckPublicKeyAtUrl(const std::string& url, std::string& cause, std::unique_ptr<CPublicKey>* key)
{
    FetchResult result;
    std::unique_ptr<CPublicKey> read = FetchPublicKey(url, result, cause);
    if (key)
        *key = std::move(read);
    switch (result) {
    case FetchResult::Ok:
        return 0;
    case FetchResult::DownloadFailed:
        return Str::UrlUnreadable;
    case FetchResult::NotPublicKey:
        break;
    }
    return Str::NotPublicKey;
}
