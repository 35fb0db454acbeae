/*
 * Reads and writes inet.conf and decides where the FTP password lives. ParseLine fills the fields
 * and decodes a protected password; an empty PASSWORD line means the keyring holds it, and EndLoad
 * records the server and user it is filed under and leaves the lookup pending. ResolvePassword
 * does that lookup at most once per read, and Save chooses keyring or file, writes through a
 * temporary file, then drops a keyring entry filed under an old key. m_lookup ties these together
 * through its states None, Pending, Done and Unreachable.
 */
#include "config/InternetSetting.h"

#include "config/PasswordProtect.h"
#include "util/MachineAddress.h"

namespace {

// The key carries its '=', so "URL=" does not match a line such as "URLS=x"; a line shorter than
// the key fails the compare, and the value is the rest of the line untrimmed.
bool TakeValue(const std::string& line, const char* key, std::string& value)
{
    std::string prefix = key;
    if (line.compare(0, prefix.size(), prefix) != 0)
        return false;
    value = line.substr(prefix.size());
    return true;
}

}  // namespace

bool CInternetSetting::ParseLine(const std::string& line)
{
    std::string value;
    if (TakeValue(line, "FTP=", value)) {
        ftp = value;
    } else if (TakeValue(line, "USER=", value)) {
        user = value;
    } else if (TakeValue(line, "PASSWORD=", value)) {
        // Empty: the desktop keyring holds it, unless an earlier line gave it.
        if (value.empty()) {
            m_inKeyring = !m_readFromLine;
            return true;
        }
        std::string bytes = DecodeBase64(value);
        std::string clear;
        // A password that cannot be read back here (another machine, damage)
        // is left as it was.
        if (!bytes.empty() && UnprotectPassword(bytes, GetMachineAddress(), clear)) {
            password = std::move(clear);
            m_inKeyring = false;
            m_readFromLine = true;
        }
    } else if (TakeValue(line, "ANONYMOUS=", value)) {
        // Any value other than exactly "1" reads as 0.
        anonymous = value == "1" ? 1 : 0;
    } else if (TakeValue(line, "URL=", value)) {
        url = value;
    }
    // Unknown lines are ignored, so parsing never fails a load.
    return true;
}

bool CInternetSetting::EndLoad(bool& needsTidy)
{
    needsTidy = false;
    // The server and user as read are the key the keyring entry is filed under; Save needs them to
    // remove that entry once they change.
    m_readKey = Key();
    // The keyring is not queried while loading; the lookup waits for ResolvePassword.
    m_lookup = m_inKeyring ? Lookup::Pending : Lookup::None;
    return true;
}

void CInternetSetting::SetPassword(const std::string& text)
{
    password = text;
    // Clearing the lookup state stops ResolvePassword from overwriting this value and, where the
    // keyring was unreachable, lets Save write the new password instead of leaving the old entry.
    m_lookup = Lookup::None;
}

void CInternetSetting::UseKeyring(CSecretStore* keyring, std::string label)
{
    m_keyring = keyring;
    m_label = std::move(label);
}

void CInternetSetting::ResolvePassword()
{
    if (m_lookup != Lookup::Pending)
        return;
    const SecretResult found =
        KeyringReachable() ? m_keyring->Lookup(m_readKey, password) : SecretResult::Unavailable;
    // Ok and NotFound both end the lookup; any other result, or no reachable keyring, marks it
    // Unreachable so Save leaves that entry alone.
    m_lookup = found == SecretResult::Ok || found == SecretResult::NotFound ? Lookup::Done : Lookup::Unreachable;
}

PasswordPlace CInternetSetting::GetPasswordPlace() const
{
    // A pending lookup with no reachable keyring is already reported as unreachable before
    // ResolvePassword runs.
    if (m_lookup == Lookup::Unreachable || (m_lookup == Lookup::Pending && !KeyringReachable()))
        return PasswordPlace::KeyringUnreachable;
    return m_inKeyring ? PasswordPlace::Keyring : PasswordPlace::File;
}

void CInternetSetting::TakeContent(CConfFile& other)
{
    // The cast holds because the other store comes from MakeEmpty, which builds a
    // CInternetSetting.
    auto& fresh = static_cast<CInternetSetting&>(other);
    ftp = std::move(fresh.ftp);
    user = std::move(fresh.user);
    password = std::move(fresh.password);
    m_inKeyring = fresh.m_inKeyring;
    m_readKey = std::move(fresh.m_readKey);
    // The keyring, its label and m_keyringRefused stay this object's own and are not taken over.
    m_lookup = fresh.m_lookup;
    anonymous = fresh.anonymous;
    url = std::move(fresh.url);
}

bool CInternetSetting::SameContent(const CConfFile& other) const
{
    const auto& fresh = static_cast<const CInternetSetting&>(other);
    // What the keyring holds is not the file's content.
    const bool samePassword = m_inKeyring == fresh.m_inKeyring && (m_inKeyring || password == fresh.password);
    return ftp == fresh.ftp && user == fresh.user && samePassword && anonymous == fresh.anonymous && url == fresh.url;
}

bool CInternetSetting::Save()
{
    // Without this, a password still pending in the keyring would be empty here and the save would
    // clear its entry.
    ResolvePassword();
    m_keyringRefused = false;
    // Unknown and unchanged: the empty line leaves it in its keyring.
    bool toKeyring = m_lookup == Lookup::Unreachable;
    bool stored = false;
    if (!toKeyring && KeyringReachable()) {
        // Nothing to keep for an empty password: its entry goes.
        const SecretResult result =
            password.empty() ? m_keyring->Clear(Key()) : m_keyring->Store(Key(), m_label, password);
        // For an empty password, an entry that is already absent counts as cleared: Clear
        // returning NotFound gives stored true and an empty PASSWORD line.
        stored = result == SecretResult::Ok || (password.empty() && result == SecretResult::NotFound);
        toKeyring = stored;
        // A reachable keyring that refuses leaves toKeyring false, so the password falls back to
        // the protected file form.
        m_keyringRefused = !stored;
    }
    std::string protectedPassword;
    // Protection is needed only for the file form, and its failure ends the save before any
    // temporary file is opened.
    if (!toKeyring && !ProtectPassword(password, GetMachineAddress(), protectedPassword))
        return false;
    FILE* stream = OpenTemp();
    if (!stream)
        return false;
    bool ok = WriteEntry(stream, "FTP=", ftp) && WriteEntry(stream, "USER=", user) &&
              WriteEntry(stream, "PASSWORD=", toKeyring ? std::string() : EncodeBase64(protectedPassword)) &&
              WriteEntry(stream, "ANONYMOUS=", anonymous == 1 ? "1" : "0") && WriteEntry(stream, "URL=", url);
    // A failed commit returns before the old entry is cleared, so the file on disk can still find
    // its password.
    if (!CommitTemp(stream, ok))
        return false;
    // The file no longer points at the old entry: only now may it go.
    if (stored && m_inKeyring && !(m_readKey == Key()))
        m_keyring->Clear(m_readKey);
    // While the keyring is unreachable the state stays as read: the file still points at the entry
    // under m_readKey, and later saves keep it there.
    if (m_lookup != Lookup::Unreachable) {
        m_inKeyring = toKeyring;
        m_readKey = Key();
        m_lookup = toKeyring ? Lookup::Done : Lookup::None;
    }
    return true;
}
