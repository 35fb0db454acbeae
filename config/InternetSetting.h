// The user's publishing defaults, saved as inet.conf. The FTP password goes
// to the desktop keyring when one answers (the PASSWORD line is then empty),
// else into the line in protected form.
#pragma once

#include "config/ConfFile.h"
#include "config/SecretStore.h"

// Where the password is kept.
enum class PasswordPlace {
    File,                // the PASSWORD line, protected
    Keyring,             // the desktop keyring
    KeyringUnreachable,  // the keyring, which this process cannot reach: the password is unknown
};

class CInternetSetting : public CConfFile {
public:
    CInternetSetting() : CConfFile("inet.conf") {}

    // Writes FTP=, USER=, PASSWORD=, ANONYMOUS=, URL= in that order. The
    // password goes to the keyring when one is reachable and takes it, else
    // into the line, protected; one that lives in an unreachable keyring and
    // was not changed stays there. An entry filed under a server and user
    // that changed is removed once the file is written. Fails rather than
    // write a password that cannot be protected.
    bool Save() override;
    // Replaces the password; the next save keeps this one.
    void SetPassword(const std::string& text);

    // The keyring to use, and the label its entries get; without one only
    // the file form is used.
    void UseKeyring(CSecretStore* keyring, std::string label);
    bool KeyringReachable() const { return m_keyring && m_keyring->Available(); }
    // Looks the password up in the keyring when the file says it is there;
    // once per read of the file. The password stays empty until then.
    void ResolvePassword();
    PasswordPlace GetPasswordPlace() const;
    // Whether the last save found a keyring that would not take the password,
    // which then went into the file.
    bool KeyringRefused() const { return m_keyringRefused; }

    std::string ftp;
    std::string user;
    std::string password;  // in clear, in memory only
    int anonymous = 0;
    std::string url;

protected:
    bool ParseLine(const std::string& line) override;
    bool EndLoad(bool& needsTidy) override;
    void BeginEdit() override { ResolvePassword(); }
    std::unique_ptr<CConfFile> MakeEmpty() const override { return std::make_unique<CInternetSetting>(); }
    void TakeContent(CConfFile& other) override;
    bool SameContent(const CConfFile& other) const override;

private:
    enum class Lookup { None, Pending, Done, Unreachable };
    SecretKey Key() const { return {ftp, user}; }

    CSecretStore* m_keyring = nullptr;
    std::string m_label;
    // As read: the PASSWORD line was empty, so the keyring holds the password
    // under the server and user read with it.
    bool m_inKeyring = false;
    bool m_readFromLine = false;  // while reading: a PASSWORD line gave the password
    SecretKey m_readKey;
    Lookup m_lookup = Lookup::None;
    bool m_keyringRefused = false;
};
