/*
 * Compares, records and drops key pins for destination URLs, working on a CKeyPinList and the
 * repository. CheckKeyPin fills a PinCheck, which KeyChangedQuestion and KeyChangedDetail turn
 * into the texts shown when a pinned key differs. Fingerprints are stored compact and shown
 * grouped, so each comparison and each display goes through CompactFingerprint first.
 */
#include "app/KeyPins.h"

#include "app/Repository.h"
#include "config/KeyPinList.h"
#include "crypto/Fingerprint.h"
#include "crypto/KeyFiles.h"
#include "res/StringTable.h"

PinCheck CheckKeyPin(CKeyPinList& pins, const std::string& url, const CPublicKey& key)
{
    // Another process may have pinned or changed the pin meanwhile.
    pins.Refresh();
    PinCheck check;
    check.identifier = key.GetIdentifier();
    check.fingerprint = KeyFingerprint(key.GetKey());
    const CKeyPin* pin = pins.FindPin(url);
    // An unpinned URL returns with only the current key's identifier and fingerprint filled in,
    // and the verdict left at its default.
    if (!pin)
        return check;
    check.pinnedIdentifier = pin->Identifier();
    check.pinnedFingerprint = GroupFingerprint(pin->FingerprintDigits());
    // Same needs a non-empty current fingerprint, an equal identifier and equal compact digits. A
    // pinned key whose fingerprint cannot be computed therefore comes out Changed.
    const bool same = !check.fingerprint.empty() && check.pinnedIdentifier == check.identifier &&
                      pin->FingerprintDigits() == CompactFingerprint(check.fingerprint);
    check.verdict = same ? PinVerdict::Same : PinVerdict::Changed;
    return check;
}

std::string KeyChangedQuestion(const std::string& name, const PinCheck& check)
{
    // Both fingerprints are compacted and regrouped the same way, so the old and new values line
    // up in the question.
    return FormatStrings(Str::KeyChangedQuestion,
                         {name, GroupFingerprint(CompactFingerprint(check.pinnedFingerprint), 8),
                          GroupFingerprint(CompactFingerprint(check.fingerprint), 8)});
}

std::string KeyChangedDetail(const PinCheck& check)
{
    return LoadString(Str::PinnedIdentifier) + ": " + check.pinnedIdentifier + "\n" +
           LoadString(Str::CurrentIdentifier) + ": " + check.identifier;
}

bool PinKey(CKeyPinList& pins, const std::string& url, const CPublicKey& key)
{
    const std::string fingerprint = KeyFingerprint(key.GetKey());
    // Without a fingerprint nothing is pinned, and the list is left untouched.
    if (fingerprint.empty())
        return false;
    return pins.Pin(url, key.GetIdentifier(), CompactFingerprint(fingerprint));
}

bool PinKey(CKeyPinList& pins, const std::string& url, const KeySeen& key)
{
    // A key that was never seen is not pinned, and the result is false.
    return key.Known() && pins.Pin(url, key.identifier, CompactFingerprint(key.fingerprint));
}

bool UnpinUnusedUrl(CPelsundRepository& repository, const std::string& url)
{
    CDestinationList& destinations = repository.GetDestinationList();
    // The callback rereads the destination list at the moment Unpin asks, so the check sees
    // entries that another process may have added.
    return repository.GetKeyPinList().Unpin(url, [&] {
        destinations.Refresh();
        return destinations.UrlExists(url, -1);
    });
}
