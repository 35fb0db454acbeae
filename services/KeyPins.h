// Trust on first use for destination keys: the key downloaded from a URL is
// compared with the one pinned for that URL; a first key is pinned once the
// user compared its fingerprint, a changed one once he vouched for it.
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
// Any key but the pinned one: the user is shown its fingerprint and asked
// before it is stored or used (the first one to compare it with the
// correspondent, a changed one as NeedsVouching says).
bool NeedsConfirming(const PinCheck& check);
// Records the key a check was made for, once it was used: nothing for the
// pinned one; the first key seen, or one vouched for, is pinned. The failure
// names the store that could not be written.
Outcome SettlePin(CPelsundRepository& repository, const std::string& url, const PinCheck& check);

// What the key a question asks about is for: a file about to be encrypted,
// or a destination about to be stored.
enum class KeyUse { Encrypt, Store };
// The window's question before a key that NeedsConfirming is taken for the
// destination name: the first key with its fingerprint, a changed one with
// both, a key whose pin went missing with the downloaded one. And its
// detail: the identifiers.
std::string KeyTrustQuestion(const std::string& name, const PinCheck& check, KeyUse use);
std::string KeyTrustDetail(const PinCheck& check);

// Pins key for url under the data folder's lock, listing the URL as pinned
// first. On failure the store that failed is in failed.
bool PinKey(CPelsundRepository& repository, const std::string& url, const KeySeen& key,
            const CConfFile** failed = nullptr);
// Removes the pin of url unless a destination still has that URL (the
// destination list as it is on disk when the pin store is locked).
bool UnpinUnusedUrl(CPelsundRepository& repository, const std::string& url);

// Whether a key is pinned for url, as pins.conf is now on disk. Changes nothing.
bool IsPinned(CPelsundRepository& repository, const std::string& url);
