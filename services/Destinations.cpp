/*
 * Checks and changes the destination list under its lock, then keeps the key pins in step. Each
 * change runs its checks inside the list's update, so they see the list as it is when written. A
 * refusal is kept in an Outcome and the update is declined with StoreError::Refused. Pins are
 * touched only after the list change has succeeded.
 */
#include "services/Destinations.h"

#include <algorithm>
#include <optional>

#include "res/StringTable.h"
#include "services/Repository.h"
#include "util/UrlText.h"

Outcome CheckDestinationName(const CDestinationList& list, const std::string& name)
{
    if (name.empty())
        return Outcome::Refuse(Str::NameRequired, kDestinationName);
    // A destination with this name and an empty URL, with -1 so that no entry is excepted.
    if (list.NameExists(CDestination(name, ""), -1))
        return Outcome::Refuse(Str::NameExists, kDestinationName);
    return Outcome::Success();
}

Outcome CheckDestination(const CDestinationList& list, const CDestination& destination, int exceptIndex)
{
    if (destination.name.empty())
        return Outcome::Refuse(Str::NameRequired, kDestinationName);
    if (list.NameExists(destination, exceptIndex))
        return Outcome::Refuse(Str::NameExists, kDestinationName);
    if (!IsHttpUrl(destination.url))
        return Outcome::Refuse(Str::UrlSettingWrong, kDestinationUrl);
    if (list.UrlExists(destination.url, exceptIndex))
        return Outcome::Refuse(Str::UrlExists, kDestinationUrl);
    return Outcome::Success();
}

InsertPosition AtIndex(int index)
{
    // index == count appends. A larger index gives -1 and a negative one stays negative, and
    // AddDestination refuses both.
    return [index](const CDestinationList& list) { return index <= list.GetCount() ? index : -1; };
}

InsertPosition BeforeEntry(const CDestination* entry)
{
    std::optional<CDestination> key;
    if (entry)
        key.emplace(entry->name, entry->url);
    return [key](const CDestinationList& list) { return key ? std::max(list.Find(key->name, key->url), 0) : 0; };
}

namespace {

// Pins what the user was shown for url; a failure to pin is the outcome.
Outcome PinShownKey(CPelsundRepository& repository, const std::string& url, const KeySeen& key)
{
    if (!key.Known())
        return Outcome::Success();
    // Starts at the pin list. PinKey may point it at whichever store it failed to write, and that
    // store's error is the one reported.
    const CConfFile* failed = &repository.GetKeyPinList();
    if (PinKey(repository, url, key, &failed))
        return Outcome::Success();
    return Outcome::FromStore(*failed, Str::PinWriteFailed);
}

Outcome UnpinUnused(CPelsundRepository& repository, const std::string& url)
{
    if (UnpinUnusedUrl(repository, url))
        return Outcome::Success();
    return Outcome::FromStore(repository.GetKeyPinList(), Str::PinWriteFailed);
}

}  // namespace

Outcome AddDestination(CPelsundRepository& repository, const InsertPosition& position,
                       const CDestination& destination, const KeySeen& key)
{
    CDestinationList& list = repository.GetDestinationList();
    Outcome refusal;
    const bool ok = list.Update([&] {
        const int at = position(list);
        if (at < 0)
            refusal = Outcome::Fail(Str::CliNoSuchEntry);
        else
            refusal = CheckDestination(list, destination, -1);
        if (!refusal.Ok())
            return list.Decline(StoreError::Refused);
        return list.InsertRecord(at, std::make_unique<CDestination>(destination));
    });
    if (!ok)
        return refusal.Ok() ? Outcome::FromStore(list, Str::StoreWriteFailed) : refusal;
    return PinShownKey(repository, destination.url, key);
}

Outcome ModifyDestination(CPelsundRepository& repository, const EntryRef& entry, const CDestination& changed,
                          const KeySeen& key)
{
    CDestinationList& list = repository.GetDestinationList();
    std::string oldUrl;
    Outcome modified = EditEntry(list, entry, Str::StoreWriteFailed, [&](int at, Outcome& refusal) {
        refusal = CheckDestination(list, changed, at);
        if (!refusal.Ok())
            return list.Decline(StoreError::Refused);
        oldUrl = list.GetAt(at)->url;
        return list.ReplaceRecord(at, std::make_unique<CDestination>(changed));
    });
    if (!modified.Ok())
        return modified;
    Outcome pinned = PinShownKey(repository, changed.url, key);
    if (!pinned.Ok())
        return pinned;
    // The new key is pinned before the old URL's pin goes, and the old pin goes only when the URL
    // changed. A failed pin returns before any unpinning.
    return oldUrl != changed.url ? UnpinUnused(repository, oldUrl) : Outcome::Success();
}

Outcome RemoveDestination(CPelsundRepository& repository, const EntryRef& entry, int* removedAt)
{
    CDestinationList& list = repository.GetDestinationList();
    std::string url;
    Outcome removed = EditEntry(list, entry, Str::StoreWriteFailed, [&](int at, Outcome&) {
        if (removedAt)
            *removedAt = at;
        // The URL is read before the record goes; its pin is dropped only if the removal
        // succeeded.
        url = list.GetAt(at)->url;
        return list.RemoveRecord(at);
    });
    return removed.Ok() ? UnpinUnused(repository, url) : removed;
}

Outcome MoveDestination(CPelsundRepository& repository, const EntryRef& entry, int step)
{
    return MoveEntry(repository.GetDestinationList(), entry, step, Str::StoreWriteFailed);
}
