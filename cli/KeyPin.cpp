/*
 * Checks a destination key downloaded from a URL against the key pinned for that URL, and prints
 * key fingerprints. For encrypt, AcceptRecipientKey decides whether the key may be used and stores
 * its PinCheck in a PendingPin; SettlePendingPin then pins it once the container is written.
 * RefuseChangedKey runs the same check for dest modify but stores nothing. KeysFingerprint and
 * DestFingerprint print FINGERPRINT= and IDENTIFIER= lines on standard output. Reasons for refusal
 * go to the error stream.
 */
#include "cli/KeyPin.h"

#include <iostream>

#include "services/KeyPins.h"
#include "services/Outcome.h"
#include "services/PublicKeyFetch.h"
#include "services/Recipients.h"
#include "services/Repository.h"
#include "cli/Cli.h"
#include "cli/ListEntry.h"
#include "crypto/Fingerprint.h"
#include "crypto/KeyFiles.h"
#include "res/StringTable.h"

namespace {

// Both keys by fingerprint and identifier, and how to go on.
void ReportChangedKey(CliContext& ctx, const PinCheck& check)
{
    // A Missing verdict has no pinned key, so only the current fingerprint and identifier follow
    // the message.
    if (check.verdict == PinVerdict::Missing) {
        ctx.Fail(Str::CliPinMissing);
        ctx.err << LoadString(Str::CurrentFingerprint) << ": " << check.fingerprint << "\n"
                << LoadString(Str::CurrentIdentifier) << ": " << Printable(check.identifier) << "\n"
                << LoadString(Str::CliAcceptNewKeyHint) << "\n";
        return;
    }
    ctx.Fail(Str::CliKeyChanged);
    ctx.err << LoadString(Str::PinnedFingerprint) << ": " << check.pinnedFingerprint << "\n"
            << LoadString(Str::CurrentFingerprint) << ": " << check.fingerprint << "\n"
            << LoadString(Str::PinnedIdentifier) << ": " << Printable(check.pinnedIdentifier) << "\n"
            << LoadString(Str::CurrentIdentifier) << ": " << Printable(check.identifier) << "\n"
            << LoadString(Str::CliAcceptNewKeyHint) << "\n";
}

// KEY=value lines on standard output, so a script can parse them; the identifier passes through
// Printable first.
void PrintKey(CliContext& ctx, const std::string& fingerprint, const std::string& identifier)
{
    ctx.out << "FINGERPRINT=" << fingerprint << "\n"
            << "IDENTIFIER=" << Printable(identifier) << "\n";
}

}  // namespace

bool AcceptRecipientKey(const Args& args, CliContext& ctx, const std::string& url, const CPublicKey& key,
                        PendingPin& pending)
{
    CPelsundRepository* repository = ctx.Repository();
    if (!repository)
        return false;
    CDestinationList& destinations = repository->GetDestinationList();
    destinations.Refresh();
    if (!destinations.UrlExists(url, -1)) {
        // Said, not refused: a URL of one's own choosing has nothing to compare with.
        ctx.err << "varnholt-cli: " << LoadString(Str::CliUrlNotPinned) << "\n";
        // The key is used and pending is left as it was, so a default PendingPin gives
        // SettlePendingPin nothing to pin.
        return true;
    }
    const PinCheck check = CheckKeyPin(*repository, url, key);
    // With --accept-new-key a changed key is let through, and its check still goes into pending,
    // so the new key is pinned afterwards.
    if (NeedsVouching(check) && !args.Has("--accept-new-key")) {
        ReportChangedKey(ctx, check);
        return false;
    }
    // A refused or cancelled encryption leaves the pins as they were.
    pending = {url, check};
    return true;
}

int SettlePendingPin(CliContext& ctx, const PendingPin& pending)
{
    // An empty URL means AcceptRecipientKey left nothing pending, which counts as success.
    if (pending.url.empty())
        return kExitOk;
    CPelsundRepository* repository = ctx.Repository();
    if (!repository)
        return kExitFailure;
    // Report prints the outcome's message, if any, and turns it into the exit status.
    return ctx.Report(SettlePin(*repository, pending.url, pending.check));
}

bool RefuseChangedKey(const Args& args, CliContext& ctx, const std::string& url, const CPublicKey& key)
{
    CPelsundRepository* repository = ctx.Repository();
    // Without a repository this counts as a refusal, so dest modify stops before the list changes.
    if (!repository)
        return true;
    const PinCheck check = CheckKeyPin(*repository, url, key);
    // The sense is the opposite of AcceptRecipientKey: false lets the caller go on. Nothing is
    // pinned here.
    if (!NeedsVouching(check) || args.Has("--accept-new-key"))
        return false;
    ReportChangedKey(ctx, check);
    return true;
}

int KeysFingerprint(const Args& args, CliContext& ctx)
{
    ListEntry<CKeyPairList> entry;
    if (!entry.Find(ctx, args.positional[0], &CPelsundRepository::GetKeyPairList))
        return kExitFailure;
    auto pair = entry.list->LoadAt(entry.index);
    // A pair that cannot be loaded and a key with an empty fingerprint both end in CliReadFailed.
    // So pair is non-null on the next lines.
    const std::string fingerprint = pair ? KeyFingerprint(pair->GetKey()) : std::string();
    if (fingerprint.empty())
        return ctx.Fail(Str::CliReadFailed);
    PrintKey(ctx, fingerprint, pair->GetIdentifier());
    return kExitOk;
}

int DestFingerprint(const Args& args, CliContext& ctx)
{
    CPelsundRepository* repository = ctx.Repository();
    if (!repository)
        return kExitFailure;
    CDestinationList& list = repository->GetDestinationList();
    // A name first, as encrypt --to takes it; then an index.
    const int index = FindDestination(list, args.positional[0]);
    if (index < 0)
        return ctx.Fail(Str::CliNoDestination);
    const std::string url = list.GetAt(index)->url;
    std::unique_ptr<CPublicKey> key;
    if (int status = ctx.Report(FetchRecipientKey(url, key)))
        return status;
    // Report returned 0, so the download succeeded and key is set.
    const std::string fingerprint = KeyFingerprint(key->GetKey());
    if (fingerprint.empty())
        return ctx.Fail(Str::PublicKeyDownloadFailed);
    PrintKey(ctx, fingerprint, key->GetIdentifier());
    const PinCheck check = CheckKeyPin(*repository, url, *key);
    // Only these two verdicts carry a pinned key, so any other verdict prints just the current
    // key's lines.
    if (check.verdict == PinVerdict::Same || check.verdict == PinVerdict::Changed)
        ctx.out << "PINNED_FINGERPRINT=" << check.pinnedFingerprint << "\n"
                << "PINNED_IDENTIFIER=" << Printable(check.pinnedIdentifier) << "\n";
    return kExitOk;
}
