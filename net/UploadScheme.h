// The schemes a publishing URL may have, and how each one is spoken.
#pragma once

#include <cstdint>
#include <string>

enum class UploadSecurity {
    Plain,        // FTP in clear, password included
    ExplicitTls,  // AUTH TLS on the FTP port; login and data only over TLS
    ImplicitTls,  // TLS from the first byte (FTPS port)
    Ssh,          // SFTP: the server's host key checked, logins by key or password
};

struct UploadScheme {
    const char* prefix;      // as the user writes it: "ftpes://"
    const char* curlScheme;  // what libcurl is handed: "ftp"
    std::uint16_t defaultPort;
    UploadSecurity security;
};

// The scheme url begins with, in any letter case: ftp://, ftpes://, ftps://
// or sftp://.
// nullptr for any other.
const UploadScheme* FindUploadScheme(const std::string& url);
