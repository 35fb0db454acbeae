/*
 * Applies one removal or move to an entry of a list, with EditEntry running it inside the list's
 * locked update. EntryRef::Resolve turns an index or a name-and-field pair into the entry's
 * current place, and EntryMissing turns a failed lookup into a message.
 */
#include "services/ListEdits.h"

#include "res/StringTable.h"

int EntryRef::Resolve(const CListConfFile& list) const
{
    // When content is present, the content match decides and the index is ignored.
    if (content)
        return list.Find(content->first, content->second);
    // For example, index 5 in a five-entry list is past the end and gives -1.
    return index >= 0 && index < list.GetCount() ? index : -1;
}

Outcome EntryMissing(const CListConfFile&, const EntryRef& entry)
{
    return Outcome::Fail(entry.content ? Str::EntryGone : Str::CliNoSuchEntry);
}

Outcome RemoveEntry(CListConfFile& list, const EntryRef& entry, int otherFailure, int* removedAt)
{
    return EditEntry(list, entry, otherFailure, [&](int at, Outcome&) {
        if (removedAt)
            *removedAt = at;
        return list.RemoveRecord(at);
    });
}

Outcome MoveEntry(CListConfFile& list, const EntryRef& entry, int step, int otherFailure)
{
    return EditEntry(list, entry, otherFailure, [&](int at, Outcome&) {
        // For example, moving the first entry up gives -1: nothing is swapped, and EditEntry still
        // reports success.
        if (at + step < 0 || at + step >= list.GetCount())
            return StoreEdit::Unchanged;
        return list.SwapRecords(at, at + step);
    });
}
