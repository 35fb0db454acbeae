// Fingerprints on the command line, and the pin of a destination's key: the
// key downloaded for a destination is the pinned one, or the first one seen
// (then pinned), or a changed one accepted with --accept-new-key.
#pragma once

#include <string>

class Args;
struct CliContext;
class CPublicKey;

// For encrypt: whether key, downloaded from url, may be used. A URL that no
// destination has is not pinned. False after reporting why not.
bool AcceptRecipientKey(const Args& args, CliContext& ctx, const std::string& url, const CPublicKey& key);
// For dest modify before the list changes: true after reporting that the
// key pinned for url differs from key and --accept-new-key was not given.
bool RefuseChangedKey(const Args& args, CliContext& ctx, const std::string& url, const CPublicKey& key);
int KeysFingerprint(const Args& args, CliContext& ctx);
int DestFingerprint(const Args& args, CliContext& ctx);
