#include "services/ListEdits.h"

#include "res/StringTable.h"

int EntryRef::Resolve(const CListConfFile& list) const
{
    if (content)
        return list.Find(content->first, content->second);
    return index >= 0 && index < list.GetCount() ? index : -1;
}

Outcome EntryMissing(const CListConfFile&, const EntryRef& entry)
{
    return Outcome::Fail(entry.content ? Str::EntryGone : Str::CliNoSuchEntry);
}

namespace {

// One change of the entry under the lock; the edit gets its place.
template <typename Edit>
Outcome EditEntry(CListConfFile& list, const EntryRef& entry, int otherFailure, Edit edit)
{
    bool missing = false;
    const bool ok = list.Update([&] {
        const int at = entry.Resolve(list);
        if (at < 0) {
            missing = true;
            return list.Decline(StoreError::Refused);
        }
        return edit(at);
    });
    if (ok)
        return Outcome::Success();
    return missing ? EntryMissing(list, entry) : Outcome::FromStore(list, otherFailure);
}

}  // namespace

Outcome RemoveEntry(CListConfFile& list, const EntryRef& entry, int otherFailure, int* removedAt)
{
    return EditEntry(list, entry, otherFailure, [&](int at) {
        if (removedAt)
            *removedAt = at;
        return list.RemoveRecord(at);
    });
}

Outcome MoveEntry(CListConfFile& list, const EntryRef& entry, int step, int otherFailure)
{
    return EditEntry(list, entry, otherFailure, [&](int at) {
        if (at + step < 0 || at + step >= list.GetCount())
            return StoreEdit::Unchanged;
        return list.SwapRecords(at, at + step);
    });
}
