/*
 * Turns the outcome of downloading a public key at url into 0, or into the string id of why it
 * failed, with the download's own text left in cause.
 */
#include "cli/DestinationCheck.h"

#include "app/PublicKeyFetch.h"
#include "res/StringTable.h"

int CheckPublicKeyAtUrl(const std::string& url, std::string& cause)
{
    FetchResult result;
    FetchPublicKey(url, result, cause);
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
