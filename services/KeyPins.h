// Trust on first use for destination keys: the key downloaded from a URL is
// compared with the one pinned for that URL, and pinned when there is none.
#pragma once

#include <string>

#include "services/Outcome.h"

class CKeyPinList;
class CPinnedUrlList;
class CPelsundRepository;
class CConfFile;
class CPublicKey;

enum class PinVerdict {
    Same,      // the pinned key
    Unpinned,  // nothing pinned for the URL yet
    Changed,   // another identifier or another fingerprint than the pinned one
    Missing,   // the URL had a pin, but pins.conf holds none for it any more
};

struct PinCheck {
    PinVerdict verdict = PinVerdict::Unpinned;
    // Fingerprints grouped by four; the pinned ones empty when unpinned.
    std::string identifier;
    std::string fingerprint;
    std::string pinnedIdentifier;
    std::string pinnedFingerprint;
};

// A key as the user was shown it: identifier and fingerprint (grouped).
struct KeySeen {
    std::string identifier;
    std::string fingerprint;
    bool Known() const { return !fingerprint.empty(); }
};
// The identifier and fingerprint of a key, as the user is shown them.
KeySeen SeenKey(const CPublicKey& key);

// Compares key with the pin of url as the pin stores are now on disk.
PinCheck CheckKeyPin(CPelsundRepository& repository, const std::string& url, const CPublicKey& key);
// A changed key, or one for a URL whose pin went missing: it is used only
// after the user says the correspondent really made a new one.
bool NeedsVouching(const PinCheck& check);
// Records the key a check was made for, once it may be used: nothing for the
// pinned one; the first key seen, or one vouched for, is pinned. The failure
// names the store that could not be written.
Outcome SettlePin(CPelsundRepository& repository, const std::string& url, const CPublicKey& key,
                  const PinCheck& check);
// The window's question about a changed key of the destination name, and
// its detail: both identifiers.
// For Missing, the question with the downloaded fingerprint only.
std::string KeyChangedQuestion(const std::string& name, const PinCheck& check);
std::string KeyChangedDetail(const PinCheck& check);

// Pins key for url under the data folder's lock, listing the URL as pinned
// first. On failure the store that failed is in failed.
bool PinKey(CPelsundRepository& repository, const std::string& url, const CPublicKey& key,
            const CConfFile** failed = nullptr);
bool PinKey(CPelsundRepository& repository, const std::string& url, const KeySeen& key,
            const CConfFile** failed = nullptr);
// Removes the pin of url unless a destination still has that URL (the
// destination list as it is on disk when the pin store is locked).
bool UnpinUnusedUrl(CPelsundRepository& repository, const std::string& url);

// Whether a key is pinned for url, as pins.conf is now on disk. Changes nothing.
bool IsPinned(CPelsundRepository& repository, const std::string& url);
