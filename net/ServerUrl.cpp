/*
 * Takes server URLs apart and percent-escapes text byte by byte, with ASCII-only character tests
 * so no locale changes a result. SplitServerUrl checks scheme, length and control bytes, cuts at
 * the first "/" after the scheme, reads the port through PortNumber and accepts the host only
 * through IsPlainHost. PercentEncode is a separate step that callers use when they rebuild a URL
 * from the parts.
 */
#include "net/ServerUrl.h"

namespace {

bool IsAsciiAlnum(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

char AsciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// ASCII letters only: a locale's rules must not make another byte match.
bool StartsWithIgnoringCase(const std::string& text, const std::string& prefix)
{
    // An empty prefix matches any text.
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (AsciiLower(text[i]) != AsciiLower(prefix[i]))
            return false;
    }
    return true;
}

// Names and IPv4 addresses only; bytes above 0x7f are let through for
// internationalised names. Anything else ("@", "%", "[", ...) would make the
// URL mean a different server than the one written.
bool IsPlainHost(const std::string& host)
{
    if (host.empty())
        return false;
    for (unsigned char c : host) {
        // For example, "files.example.org" passes, while "user@host" and "[::1]" fail.
        if (!IsAsciiAlnum(c) && c != '-' && c != '.' && c != '_' && c < 0x80)
            return false;
    }
    return true;
}

// atoi's reading (leading blanks, a sign, then digits), wrapping like the
// 16-bit port it ends in.
std::uint16_t PortNumber(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // The arithmetic runs in int and is cut to 16 bits at each step: "70000" gives 4464, "65536"
    // gives 0 (so the default port), and "-1" gives 65535.
    std::uint16_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = static_cast<std::uint16_t>(value * 10 + (text[i] - '0'));
    return negative ? static_cast<std::uint16_t>(-value) : value;
}

}  // namespace

bool StartsWithScheme(const std::string& url, const std::string& scheme)
{
    return StartsWithIgnoringCase(url, scheme);
}

bool SplitServerUrl(const std::string& url, const std::string& scheme,
                    std::uint16_t defaultPort, ServerUrl& out)
{
    if (url.size() > kMaxUrlLength || !StartsWithIgnoringCase(url, scheme))
        return false;
    for (unsigned char c : url) {
        if (c < 0x20 || c == 0x7f)
            return false;
    }
    std::size_t slash = url.find('/', scheme.size());
    if (slash == std::string::npos || slash + 1 == url.size())
        return false;
    std::string hostPart = url.substr(scheme.size(), slash - scheme.size());
    std::size_t colon = hostPart.find(':');
    ServerUrl result;
    result.host = hostPart.substr(0, colon);
    // A ":" with no digits after it reads as 0 and so also falls back to defaultPort.
    result.port = colon == std::string::npos ? 0 : PortNumber(hostPart.substr(colon + 1));
    if (result.port == 0)
        result.port = defaultPort;
    result.path = url.substr(slash + 1);
    if (!IsPlainHost(result.host))
        return false;
    // out changes only on success.
    out = std::move(result);
    return true;
}

std::string PercentEncode(const std::string& text, const std::string& keep)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (unsigned char c : text) {
        // NUL is escaped whatever keep holds. A blank becomes "%20" and byte 0xC3 becomes "%C3".
        if (IsAsciiAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~' ||
            (c != '\0' && keep.find(static_cast<char>(c)) != std::string::npos)) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += kHex[c >> 4];
            encoded += kHex[c & 0x0f];
        }
    }
    return encoded;
}
