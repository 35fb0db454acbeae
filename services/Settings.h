// The internet settings: what makes them valid, and saving them.
#pragma once

#include <optional>
#include <string>

#include "services/Outcome.h"

class CInternetSetting;
class CPelsundRepository;

enum SettingsField { kSettingsFtp = 1, kSettingsUrl = 2 };

// The values to save; a value not given stays as it is in the store.
struct SettingsChange {
    std::optional<std::string> ftp;   // ftp://, ftpes://, ftps:// or sftp:// URL of the file to publish, or ""
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::optional<int> anonymous;     // 0 or 1
    std::optional<std::string> url;   // http(s):// URL that serves it, or ""
};

// Whether url names a place to publish: it begins with ftp://, ftpes://,
// ftps:// or sftp://, in any letter case. The rest is the upload's to judge.
bool IsPublishUrl(const std::string& url);
// Whether it is sftp://, whose server is known by its host key.
bool IsSftpUrl(const std::string& url);
// Whether it is plain ftp://, which sends the password in clear: the windows
// say so beside the field.
bool IsPlainFtpUrl(const std::string& url);

// The FTP location first, then the public URL: each empty or of its scheme.
Outcome CheckSettings(const SettingsChange& change);
// Checks, then saves the values given as one change under the lock, so that
// values another process saved meanwhile and not given here stay.
Outcome SaveSettings(CPelsundRepository& repository, const SettingsChange& change);

// The internet settings with the password looked up where it is kept (the
// keyring is asked only here, not at every start).
CInternetSetting& ReadSettings(CPelsundRepository& repository);
// What to tell the user about where the password is kept, once the settings
// were read or saved: the file form for want of a keyring, a keyring that
// refused it, or one that holds it but cannot be reached. 0: nothing to say.
int PasswordPlaceNotice(const CInternetSetting& settings);
// The line a settings window shows beside the password: where it goes.
int PasswordPlaceText(const CInternetSetting& settings);
