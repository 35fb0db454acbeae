// Whom a file is encrypted for: a destination named by its name or index, a
// URL, or a public-key file; and the key fetched from a destination's URL.
#pragma once

#include <memory>
#include <string>

#include "config/DestinationList.h"
#include "crypto/KeyFiles.h"
#include "net/HttpDownload.h"
#include "services/Outcome.h"
#include "services/PublicKeyFetch.h"

// The destination that text names: a name first, then an index (decimal
// digits); -1 when there is none.
int FindDestination(const CDestinationList& list, const std::string& text);
// What a fetch that did not give a key means: the URL could not be read (134,
// the network's words as cause), or what it served is no public key (139).
Outcome FetchFailure(FetchResult result, const std::string& cause);
// Downloads the public key at url; key receives it on success.
Outcome FetchRecipientKey(const std::string& url, std::unique_ptr<CPublicKey>& key, const DownloadWatch& watch = {});
// A public-key file given by its path.
Outcome ReadRecipientKey(const std::string& path, std::unique_ptr<CPublicKey>& key);
