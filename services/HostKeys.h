// What an SFTP server's host key means for a publishing run: a key that
// known_hosts holds goes on; an unknown one only once the user has accepted
// it, and it is then recorded; a changed one never, whatever was asked.
#pragma once

#include <optional>
#include <string>

#include "net/SftpUpload.h"

// "SHA256:" and the unpadded base64 of the key's SHA-256, as ssh-keygen -l
// and ssh show it.
std::string HostKeyFingerprint(const std::string& blob);

// "host" for port 22, else "[host]:port": how ssh names it.
std::string HostKeyPlace(const SshHostKey& key);

// The rule for one upload: hand Check() to FtpUpload, and after a refusal
// ask why.
class CHostKeyRule {
public:
    // acceptUnknown: an unknown key is recorded in known_hosts and goes on.
    explicit CHostKeyRule(bool acceptUnknown) : m_acceptUnknown(acceptUnknown) {}

    HostKeyCheck Check();
    // Str::SftpHostUnknown, SftpHostChanged or KnownHostsWriteFailed after a
    // refusal; 0 before.
    int Message() const { return m_message; }
    // Host and fingerprint ("ホスト [h]:2222、鍵の指紋 SHA256:..."), or why
    // known_hosts could not be written.
    const std::string& Detail() const { return m_detail; }
    // The key refused as unknown, for the question whether to trust it.
    const std::optional<SshHostKey>& Unknown() const { return m_unknown; }

private:
    bool Decide(const SshHostKey& key);

    bool m_acceptUnknown;
    int m_message = 0;
    std::string m_detail;
    std::optional<SshHostKey> m_unknown;
};

// Records key in known_hosts after the user accepted it: 0, else
// Str::KnownHostsWriteFailed with why.
int RecordHostKey(const SshHostKey& key, std::string& why);

// The cause of a refused SFTP login: when ssh's only key file is an RSA key
// the reason comes first (libssh2 1.10 signs with SHA-1 only, which current
// servers refuse), libssh2's words kept in brackets; else why unchanged.
std::string ExplainSftpLogin(const std::string& why);
