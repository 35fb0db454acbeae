// The address rules shared by the FTP upload and the HTTP download: a URL is
// "<scheme>://<host>[:<port>]/<path>", taken apart byte-wise without decoding.
#pragma once

#include <cstdint>
#include <string>

// The longest URL accepted; anything longer is refused.
constexpr std::size_t kMaxUrlLength = 1023;

struct ServerUrl {
    std::string host;
    std::uint16_t port = 0;
    std::string path;  // everything after the first "/" behind the host, never empty
};

// Splits url, which must begin with scheme (e.g. "http://") in any letter case:
// "HTTP://" matches too. Host and path are kept as written. The port is the
// number after the first ":" of the host part, read like atoi and kept to 16
// bits; none (or 0) gives defaultPort. False for a different scheme, a URL
// over kMaxUrlLength, control characters anywhere (they would end a request or
// command line early), no "/" after the host, nothing after that "/", or a
// host that is not a plain name or address.
bool SplitServerUrl(const std::string& url, const std::string& scheme,
                    std::uint16_t defaultPort, ServerUrl& out);

// Whether url begins with scheme ("ftp://"), ASCII letters in any case.
bool StartsWithScheme(const std::string& url, const std::string& scheme);

// Percent-encodes every byte outside keep and the unreserved characters
// (letters, digits, "-._~").
std::string PercentEncode(const std::string& text, const std::string& keep);
