#include "util/UrlText.h"

#include <vector>

namespace {

std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Empty for any other scheme, so an explicit port there is always kept.
std::string DefaultPort(const std::string& scheme)
{
    if (scheme == "http")
        return "80";
    if (scheme == "https")
        return "443";
    if (scheme == "ftp")
        return "21";
    return {};
}

// "/a//b/./c/../d" -> "/a/b/d"; a path that ends in a folder keeps its "/".
std::string ResolvePath(const std::string& path)
{
    std::vector<std::string> segments;
    size_t start = 0;
    bool endsInFolder = false;
    // The <= makes a trailing "/" yield one last empty segment, which marks the path as ending in
    // a folder; an empty path gives "/".
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        std::string segment = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        endsInFolder = segment.empty() || segment == "." || segment == "..";
        // A ".." at the root is dropped rather than climbing above it.
        if (segment == "..") {
            if (!segments.empty())
                segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    std::string resolved;
    for (const std::string& segment : segments)
        resolved += "/" + segment;
    if (resolved.empty() || endsInFolder)
        resolved += "/";
    return resolved;
}

}  // namespace

bool HasScheme(const std::string& url, const std::string& scheme)
{
    return url.size() >= scheme.size() && Lower(url.substr(0, scheme.size())) == scheme;
}

bool IsHttpUrl(const std::string& url)
{
    return HasScheme(url, "http://") || HasScheme(url, "https://");
}

std::string NormalUrl(const std::string& url)
{
    const size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos || schemeEnd == 0)
        return url;
    const std::string scheme = Lower(url.substr(0, schemeEnd));
    const size_t hostStart = schemeEnd + 3;
    size_t hostEnd = url.find_first_of("/?#", hostStart);
    if (hostEnd == std::string::npos)
        hostEnd = url.size();
    std::string host = Lower(url.substr(hostStart, hostEnd - hostStart));
    const size_t colon = host.rfind(':');
    // A colon with a "]" after it lies inside an IPv6 literal such as "[::1]", not before a port.
    if (colon != std::string::npos && host.find(']', colon) == std::string::npos) {
        std::string port = host.substr(colon + 1);
        // Leading zeros spell the same port.
        while (port.size() > 1 && port[0] == '0')
            port.erase(0, 1);
        host.resize(colon);
        if (!port.empty() && port != DefaultPort(scheme))
            host += ":" + port;
    }
    const size_t queryStart = url.find_first_of("?#", hostEnd);
    const std::string path = url.substr(hostEnd, queryStart == std::string::npos ? std::string::npos : queryStart - hostEnd);
    const std::string rest = queryStart == std::string::npos ? std::string() : url.substr(queryStart);
    return scheme + "://" + host + ResolvePath(path) + rest;
}

bool SameUrl(const std::string& a, const std::string& b)
{
    // Identical text skips normalising either URL.
    return a == b || NormalUrl(a) == NormalUrl(b);
}
