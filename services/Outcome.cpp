/*
 * Maps a failed store change to an Outcome: busy or gone entries get fixed messages, and anything
 * else gets otherFailure with the store's cause text and errno.
 */
#include "services/Outcome.h"

#include "config/ConfFile.h"
#include "res/StringTable.h"

Outcome Outcome::FromStore(const CConfFile& store, int otherFailure)
{
    switch (store.GetLastError()) {
    case StoreError::Busy: return Fail(Str::StoreBusy);
    case StoreError::Gone: return Fail(Str::EntryGone);
    default: return Fail(otherFailure, store.GetFailure().Text(), store.GetFailure().error);
    }
}
