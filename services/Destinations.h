// The destinations: what makes one valid, and every change of the list, with
// the key pinned once a destination with a checked key is stored and the pin
// of a URL that no destination has any more taken away.
#pragma once

#include <functional>
#include <string>

#include "config/DestinationList.h"
#include "services/KeyPins.h"
#include "services/ListEdits.h"
#include "services/Outcome.h"

class CPelsundRepository;

// The field a refusal points at (Outcome::field).
enum DestinationField { kDestinationName = 1, kDestinationUrl = 2 };

// The checks in their order: a name, one no other destination has, an
// http(s) URL, one no other destination has (in any spelling). exceptIndex
// is the entry being modified, -1 for a new one.
Outcome CheckDestination(const CDestinationList& list, const CDestination& destination, int exceptIndex);
// The name checks alone, for a destination whose URL comes later.
Outcome CheckDestinationName(const CDestinationList& list, const std::string& name);

// Where a new entry goes in the list as it is under the lock.
using InsertPosition = std::function<int(const CDestinationList& list)>;
// At index (past the end: refused with CliNoSuchEntry).
InsertPosition AtIndex(int index);
// Before the entry, or at the top when it is gone or none is given.
InsertPosition BeforeEntry(const CDestination* entry);

// Stores a new destination after checking it again under the lock (the list
// may have changed while its key was downloaded), then pins the key the user
// was shown for it, if any.
Outcome AddDestination(CPelsundRepository& repository, const InsertPosition& position,
                       const CDestination& destination, const KeySeen& key = {});
// Replaces the entry with changed (checked again under the lock), pins the
// key shown for it and takes the pin of the old URL away when no destination
// has it any more.
Outcome ModifyDestination(CPelsundRepository& repository, const EntryRef& entry, const CDestination& changed,
                          const KeySeen& key = {});
// Removes the entry and the pin of its URL when no other destination has it.
// removedAt, when given, receives the entry's place.
Outcome RemoveDestination(CPelsundRepository& repository, const EntryRef& entry, int* removedAt = nullptr);
Outcome MoveDestination(CPelsundRepository& repository, const EntryRef& entry, int step);
