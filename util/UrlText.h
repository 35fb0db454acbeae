// URLs as the user writes them, compared as the servers read them.
#pragma once

#include <string>

// True for "http://..." and "https://...", the scheme in any case.
bool IsHttpUrl(const std::string& url);
// True when url begins with scheme (given in lower case), in any case.
bool HasScheme(const std::string& url, const std::string& scheme);

// The form two spellings of one address share: scheme and host in lower case,
// the scheme's default port dropped, repeated slashes and "." and ".."
// segments of the path resolved. The query stays as written. Text that is no
// "scheme://" URL comes back unchanged.
std::string NormalUrl(const std::string& url);
// Whether two URLs name the same file by NormalUrl.
bool SameUrl(const std::string& a, const std::string& b);
