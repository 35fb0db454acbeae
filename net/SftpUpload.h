// Publishing over SSH (sftp://): the facts about the server's host key and
// the user's key files; what a key's standing means is decided by the caller.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

struct ServerUrl;

// How the server's key stands against ~/.ssh/known_hosts.
enum class HostKeyMatch {
    Known,    // recorded for this host, the same key
    Unknown,  // nothing recorded for this host
    Changed,  // recorded for this host, another key
};

struct SshHostKey {
    std::string host;
    std::uint16_t port = 22;
    std::string blob;  // the key as the server sent it (SSH wire form)
    HostKeyMatch match = HostKeyMatch::Unknown;
};

// Asked once per connection with the server's key; true goes on to the login.
using HostKeyCheck = std::function<bool(const SshHostKey&)>;

// ~/.ssh/known_hosts of the user ($HOME, else the password database's home).
std::string KnownHostsPath();

// The key files ssh would offer, in its order: ~/.ssh/id_ed25519, id_ecdsa,
// id_rsa, those that exist.
std::vector<std::string> SshKeyFiles();

// The key's type as its blob names it ("ssh-ed25519"); "" for a broken blob.
std::string HostKeyType(const std::string& blob);

// Adds the key to known_hosts as one line ("[host]:port" for a port other
// than 22), appended in one write; ~/.ssh is made 0700 and the file 0600 when
// missing. False with why when it could not be written.
bool AppendKnownHost(const SshHostKey& key, std::string& why);

enum class FtpFailure;

// The sftp:// half of FtpUpload, after its checks: stores size bytes of file
// as the URL's path, absolute from the server's root, making missing folders.
// Logs in with the agent and the key files first, then the password (one
// connection each: libssh2 takes one key file per connection and tries the
// password before the agent). hostKey decides on the server's key; without
// one only a known key goes on.
bool SftpUpload(const ServerUrl& address, const std::string& user, const std::string& password,
                std::FILE* file, long long size, std::string& errorText, FtpFailure& failure,
                const std::function<bool()>& cancelled, const HostKeyCheck& hostKey);
