/*
 * Checks a downloaded key against the pin recorded for its URL, and records a pin once the user
 * has accepted a key. CheckKeyPin rereads two stores from disk: the pin list, which holds an
 * identifier and compact fingerprint digits per URL, and the pinned-URL list, which remembers that
 * a URL ever had a pin. Its PinCheck verdict then drives NeedsVouching, NeedsConfirming and the
 * question and detail texts. SettlePin pins every key whose verdict is not Same. Pinning writes
 * the URL mark before the pin, and unpinning removes the pin before the mark, so a pin that
 * vanished reads as Missing rather than as a first use.
 */
#include "services/KeyPins.h"

#include "services/Repository.h"
#include "config/KeyPinList.h"
#include "crypto/Fingerprint.h"
#include "crypto/KeyFiles.h"
#include "res/StringTable.h"

PinCheck CheckKeyPin(CPelsundRepository& repository, const std::string& url, const CPublicKey& key)
{
    CKeyPinList& pins = repository.GetKeyPinList();
    CPinnedUrlList& pinned = repository.GetPinnedUrlList();
    // Another process may have pinned or changed the pin meanwhile.
    pins.Refresh();
    pinned.Refresh();
    // The verdict starts as Unpinned, so a URL with neither a pin nor a mark returns with that
    // default.
    PinCheck check;
    check.identifier = key.GetIdentifier();
    check.fingerprint = KeyFingerprint(key.GetKey());
    const CKeyPin* pin = pins.FindPin(url);
    if (!pin) {
        // A lost pin is no first use: the key must be vouched for again.
        if (pinned.Has(url))
            check.verdict = PinVerdict::Missing;
        return check;
    }
    check.pinnedIdentifier = pin->Identifier();
    // The pin stores bare digits; they are regrouped here so that they read like
    // check.fingerprint.
    check.pinnedFingerprint = GroupFingerprint(pin->FingerprintDigits());
    // Both fingerprints are compared in compact form, so grouping never matters. A key without a
    // fingerprint is never Same, even when its identifier matches the pin.
    const bool same = !check.fingerprint.empty() && check.pinnedIdentifier == check.identifier &&
                      pin->FingerprintDigits() == CompactFingerprint(check.fingerprint);
    check.verdict = same ? PinVerdict::Same : PinVerdict::Changed;
    return check;
}

bool NeedsVouching(const PinCheck& check)
{
    // Unpinned is left out here, unlike in NeedsConfirming: a first key needs comparing but not
    // vouching.
    return check.verdict == PinVerdict::Changed || check.verdict == PinVerdict::Missing;
}

KeySeen SeenKey(const CPublicKey& key)
{
    return {key.GetIdentifier(), KeyFingerprint(key.GetKey())};
}

bool NeedsConfirming(const PinCheck& check)
{
    return check.verdict != PinVerdict::Same;
}

std::string KeyTrustQuestion(const std::string& name, const PinCheck& check, KeyUse use)
{
    // As the dialogs show a fingerprint: two lines of eight groups.
    const std::string served = GroupFingerprint(CompactFingerprint(check.fingerprint), 8);
    const bool store = use == KeyUse::Store;
    // Same and Unpinned both end at the first-key question after the switch.
    switch (check.verdict) {
    case PinVerdict::Same:
    case PinVerdict::Unpinned:
        break;
    case PinVerdict::Missing:
        return FormatStrings(store ? Str::PinMissingStoreQuestion : Str::PinMissingQuestion, {name, served});
    case PinVerdict::Changed:
        // The pinned fingerprint comes before the served one in the arguments, in the same
        // two-line grouping.
        return FormatStrings(store ? Str::KeyChangedStoreQuestion : Str::KeyChangedQuestion,
                             {name, GroupFingerprint(CompactFingerprint(check.pinnedFingerprint), 8), served});
    }
    return FormatStrings(store ? Str::FirstKeyStoreQuestion : Str::FirstKeyEncryptQuestion, {name, served});
}

std::string KeyTrustDetail(const PinCheck& check)
{
    // Only Changed has a pinned identifier to contrast. For Missing and Unpinned no pin was found,
    // so pinnedIdentifier is empty.
    if (check.verdict != PinVerdict::Changed)
        return LoadString(Str::CurrentIdentifier) + ": " + check.identifier;
    return LoadString(Str::PinnedIdentifier) + ": " + check.pinnedIdentifier + "\n" +
           LoadString(Str::CurrentIdentifier) + ": " + check.identifier;
}

namespace {

// The URL is listed as pinned before the pin is written: a run cut short in
// between leaves a URL that asks again, never a pin that nobody misses.
bool PinDigits(CPelsundRepository& repository, const std::string& url, const std::string& identifier,
               const std::string& digits, const CConfFile** failed)
{
    CPinnedUrlList& pinned = repository.GetPinnedUrlList();
    CKeyPinList& pins = repository.GetKeyPinList();
    // When the URL mark cannot be written, no pin is attempted. failed names whichever store
    // refused.
    if (!pinned.Add(url)) {
        if (failed)
            *failed = &pinned;
        return false;
    }
    if (!pins.Pin(url, identifier, digits)) {
        if (failed)
            *failed = &pins;
        return false;
    }
    return true;
}

}  // namespace

bool PinKey(CPelsundRepository& repository, const std::string& url, const KeySeen& key, const CConfFile** failed)
{
    // A key without a fingerprint returns false before PinDigits runs, so failed keeps whatever
    // the caller preset.
    return key.Known() && PinDigits(repository, url, key.identifier, CompactFingerprint(key.fingerprint), failed);
}

bool UnpinUnusedUrl(CPelsundRepository& repository, const std::string& url)
{
    CDestinationList& destinations = repository.GetDestinationList();
    // The destination list is reread on each call, so Unpin and Remove each judge by the list as
    // it is at that moment. The -1 is passed through as it stands.
    const auto stillUsed = [&] {
        destinations.Refresh();
        return destinations.UrlExists(url, -1);
    };
    // The pin first, then the mark that there was one.
    return repository.GetKeyPinList().Unpin(url, stillUsed) && repository.GetPinnedUrlList().Remove(url, stillUsed);
}

Outcome SettlePin(CPelsundRepository& repository, const std::string& url, const PinCheck& check)
{
    if (check.verdict == PinVerdict::Same)
        return Outcome::Success();
    // The pin list is preset because a check with an empty fingerprint fails in PinKey without
    // setting failed; the error then names the pin list.
    const CConfFile* failed = &repository.GetKeyPinList();
    if (PinKey(repository, url, KeySeen{check.identifier, check.fingerprint}, &failed))
        return Outcome::Success();
    return Outcome::FromStore(*failed, Str::PinWriteFailed);
}

bool IsPinned(CPelsundRepository& repository, const std::string& url)
{
    CKeyPinList& pins = repository.GetKeyPinList();
    // Rereads the store so that a pin written by another process is seen.
    pins.Refresh();
    return pins.FindPin(url) != nullptr;
}
