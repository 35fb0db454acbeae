// The desktop keyring: the Secret Service on the session bus, through
// libsecret. Every call is bounded by a short timeout and nothing is started
// on demand, so a command line without a desktop never waits on a keyring
// that is not there.
#pragma once

#include <string>

// What an FTP password is filed under, beside the program's name.
struct SecretKey {
    std::string server;  // the upload location
    std::string user;
    bool operator==(const SecretKey&) const = default;
};

enum class SecretResult {
    Ok,
    NotFound,     // the keyring answered and holds no such entry
    Unavailable,  // no session bus, or no Secret Service on it
    Failed,       // the keyring refused, or did not answer in time
};

class CSecretStore {
public:
    // Whether a Secret Service runs on the session bus. Asked once, then
    // remembered for the rest of the process.
    bool Available();
    SecretResult Store(const SecretKey& key, const std::string& label, const std::string& password);
    // password is left empty unless Ok.
    SecretResult Lookup(const SecretKey& key, std::string& password);
    // Ok when an entry was removed, NotFound when there was none.
    SecretResult Clear(const SecretKey& key);
    // Asks the bus again at the next Available.
    void Forget() { m_available = -1; }

private:
    template <typename Start, typename Finish>
    SecretResult OnEntry(const SecretKey& key, Start start, Finish finish);

    int m_available = -1;  // -1: not asked yet
};

// The keyring of this process's desktop session.
CSecretStore& SessionKeyring();
