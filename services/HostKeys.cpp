/*
 * Turns an SSH host key into the texts ssh shows for it and decides, through CHostKeyRule, whether
 * an upload may go on. Check hands out a callable that runs Decide on every key offered; Decide
 * leaves m_message, m_detail and m_unknown for the caller to read after a refusal. An unknown key
 * the rule accepts is written to known_hosts by RecordHostKey before the login is allowed.
 */
#include "services/HostKeys.h"

#include <openssl/evp.h>

#include "res/StringTable.h"
#include "util/FileUtil.h"

std::string HostKeyFingerprint(const std::string& blob)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(blob.data(), blob.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        return {};
    // Four base64 characters per three bytes rounded up, plus one for the terminating NUL that
    // EVP_EncodeBlock writes: for SHA-256's 32 bytes that is 4 * 11 + 1 = 45.
    std::string text(4 * ((length + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), digest, static_cast<int>(length));
    text.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
    // The 44 characters of a 32-byte digest end in one '=' pad, leaving 43.
    while (!text.empty() && text.back() == '=')
        text.pop_back();
    return "SHA256:" + text;
}

std::string HostKeyPlace(const SshHostKey& key)
{
    return key.port == 22 ? key.host : "[" + key.host + "]:" + std::to_string(key.port);
}

HostKeyCheck CHostKeyRule::Check()
{
    // The lambda holds this, so the rule must outlive the upload that calls it.
    return [this](const SshHostKey& key) { return Decide(key); };
}

bool CHostKeyRule::Decide(const SshHostKey& key)
{
    if (key.match == HostKeyMatch::Known)
        return true;
    // Set before the branches so that both the Changed and the Unknown refusal carry the host and
    // the fingerprint.
    m_detail = FormatStrings(Str::SftpHostNamed, {HostKeyPlace(key), HostKeyFingerprint(key.blob)});
    if (key.match == HostKeyMatch::Changed) {
        m_message = Str::SftpHostChanged;
        return false;
    }
    if (!m_acceptUnknown) {
        m_message = Str::SftpHostUnknown;
        m_unknown = key;
        return false;
    }
    // Recorded before the login: a key that cannot be kept is not trusted blindly.
    std::string why;
    m_message = RecordHostKey(key, why);
    if (m_message != 0) {
        m_detail = why;
        return false;
    }
    // After an accepted and recorded key, Detail() is empty and Message() is 0.
    m_detail.clear();
    return true;
}

int RecordHostKey(const SshHostKey& key, std::string& why)
{
    return AppendKnownHost(key, why) ? 0 : Str::KnownHostsWriteFailed;
}

std::string ExplainSftpLogin(const std::string& why)
{
    const std::vector<std::string> keys = SshKeyFiles();
    // Only exactly one key file, named id_rsa, gets the RSA explanation.
    if (keys.size() == 1 && BaseName(keys[0]) == "id_rsa")
        return LoadString(Str::SftpRsaKeyOnly) + " (" + why + ")";
    return why;
}
