/*
 * Resolves whom to encrypt for and turns a key that could not be had into an Outcome.
 * FetchRecipientKey wraps FetchPublicKey and hands its result to FetchFailure.
 */
#include "services/Recipients.h"

#include "res/StringTable.h"

int FindDestination(const CDestinationList& list, const std::string& text)
{
    // A name wins over an index, so a destination named "2" is found by name before index 2 is
    // tried.
    const int byName = list.FindByName(text);
    if (byName >= 0)
        return byName;
    // Nine digits at most keeps stoi from overflowing an int. Signs, spaces and empty text are
    // refused here.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    const int index = std::stoi(text);
    // Digits alone cannot give a negative index, so only the upper bound needs a check.
    return index < list.GetCount() ? index : -1;
}

Outcome FetchFailure(FetchResult result, const std::string& cause)
{
    if (result == FetchResult::DownloadFailed)
        return Outcome::Fail(Str::UrlUnreadable, cause);
    // It was read, but what came is something else: a web page, say.
    return Outcome::Fail(Str::NotPublicKey);
}

// On failure key is left null, because it takes FetchPublicKey's return either way.
Outcome FetchRecipientKey(const std::string& url, std::unique_ptr<CPublicKey>& key, const DownloadWatch& watch)
{
    FetchResult result;
    std::string cause;
    key = FetchPublicKey(url, result, cause, watch);
    return key ? Outcome::Success() : FetchFailure(result, cause);
}

Outcome ReadRecipientKey(const std::string& path, std::unique_ptr<CPublicKey>& key)
{
    key = CPublicKey::ReadFromFile(path);
    return key ? Outcome::Success() : Outcome::Fail(Str::PublicKeyDownloadFailed);
}
