// Fingerprints on the command line, and the pin of a destination's key: the
// key downloaded for a destination is the pinned one, or the first one seen
// (then pinned), or a changed one accepted with --accept-new-key.
#pragma once

#include <string>

#include "services/KeyPins.h"

class Args;
struct CliContext;
class CPublicKey;

// A key accepted for an encryption, pinned once the container is written.
struct PendingPin {
    std::string url;  // "" when nothing is to be pinned
    PinCheck check;
};

// For encrypt: whether key, downloaded from url, may be used; pending
// receives what to pin after the encryption. A URL that no destination has
// is not pinned. False after reporting why not.
bool AcceptRecipientKey(const Args& args, CliContext& ctx, const std::string& url, const CPublicKey& key,
                        PendingPin& pending);
// Pins what AcceptRecipientKey left pending; the exit status.
int SettlePendingPin(CliContext& ctx, const PendingPin& pending);
// For dest modify before the list changes: true after reporting that the
// key pinned for url differs from key and --accept-new-key was not given.
bool RefuseChangedKey(const Args& args, CliContext& ctx, const std::string& url, const CPublicKey& key);
int KeysFingerprint(const Args& args, CliContext& ctx);
int DestFingerprint(const Args& args, CliContext& ctx);
