// The changes every list of the data folder offers, made as one
// read-modify-write under the lock. An entry is named either by its index in
// the list as read under the lock (the command line's INDEX) or by its
// content (what the window showed when the user chose it).
#pragma once

#include <optional>
#include <string>

#include "config/ConfFile.h"
#include "services/Outcome.h"

struct EntryRef {
    int index = -1;
    std::optional<std::pair<std::string, std::string>> content;  // name and second field

    static EntryRef At(int index) { return {index, std::nullopt}; }
    static EntryRef Of(const CListRecord& record)
    {
        return {-1, std::make_pair(record.NameField(), record.SecondField())};
    }
    // Where the entry is in the list as it is now; -1 when it is not there.
    int Resolve(const CListConfFile& list) const;
};

// Removes the entry. otherFailure is the message for a save that failed;
// an index past the end is CliNoSuchEntry, a changed entry EntryGone.
// removedAt, when given, receives the entry's place.
Outcome RemoveEntry(CListConfFile& list, const EntryRef& entry, int otherFailure, int* removedAt = nullptr);
// Moves the entry one place up (step -1) or down (+1); at the top or bottom
// already nothing changes and the move succeeds.
Outcome MoveEntry(CListConfFile& list, const EntryRef& entry, int step, int otherFailure);
// The message for an entry that could not be resolved.
Outcome EntryMissing(const CListConfFile& list, const EntryRef& entry);

// One change of the entry under the lock: edit gets its place in the list
// as read there and returns a StoreEdit, or an Outcome refusal through
// refusal (left Ok when the edit goes on). An entry not there is refused
// with EntryMissing; a save that fails with otherFailure and its cause.
template <typename Edit>
Outcome EditEntry(CListConfFile& list, const EntryRef& entry, int otherFailure, Edit edit)
{
    Outcome refusal;
    const bool ok = list.Update([&] {
        const int at = entry.Resolve(list);
        refusal = at < 0 ? EntryMissing(list, entry) : Outcome::Success();
        if (!refusal.Ok())
            return list.Decline(StoreError::Refused);
        return edit(at, refusal);
    });
    if (ok)
        return Outcome::Success();
    return refusal.Ok() ? Outcome::FromStore(list, otherFailure) : refusal;
}
