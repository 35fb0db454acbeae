// Publishes one local file on an FTP or SFTP server.
#pragma once

#include <functional>
#include <string>

#include "net/SftpUpload.h"

// Stores localPath on the server of url ("ftp://host[:port]/a/b/name") as
// /a/b/name, absolute from the server's root, replacing a file of that name.
// ftpes:// speaks TLS after AUTH TLS on port 21, ftps:// from the first byte
// on port 990; both take no step in clear after the greeting and check the
// server's certificate (SetTlsVerification). sftp:// (port 22) is stored by
// SftpUpload, the same path making the same folders.
// The path goes out as written: dot segments are the server's to resolve.
// Logs in with user and password (an empty password is sent empty), works in
// binary, in active mode for ftp:// and in passive mode over TLS. Each folder is changed to by its absolute path
// (/a, then /a/b) and created first when that fails; folders made before a
// later failure stay. The last element of the URL's path names the remote
// file (a trailing "/" stays part of it); the local file's name plays no part.
// True when the server accepted the file. A bad URL or a missing local file
// gives false before any connection is made.
bool FtpUpload(const std::string& url, const std::string& user, const std::string& password,
               const std::string& localPath);
// The same, and on failure errorText says why, in libcurl's words or with the
// server's refusal ("MKD /a: 550 ..."); "" on success.
bool FtpUpload(const std::string& url, const std::string& user, const std::string& password,
               const std::string& localPath, std::string& errorText);

// What a failed upload points at, so a caller can send the user to the input to correct.
enum class FtpFailure {
    None,
    BadUrl,     // the URL is no ftp://, ftpes://, ftps:// or sftp:// URL
    LocalFile,  // the local file cannot be read
    Login,      // the server refused the user name or the password
    Cancelled,  // cancelled said so
    Server,     // the server could not be reached, or refused a folder or the file
    HostKey,    // sftp://: hostKey refused the server's key
};
// The same, and failure says what went wrong. cancelled, when given, is polled
// while the server is waited for (about once a second) and while bytes move,
// and between the commands; true stops the upload. An sftp:// URL goes to
// SftpUpload with hostKey.
bool FtpUpload(const std::string& url, const std::string& user, const std::string& password,
               const std::string& localPath, std::string& errorText, FtpFailure& failure,
               const std::function<bool()>& cancelled = {}, const HostKeyCheck& hostKey = {});
