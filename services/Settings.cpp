/*
 * Checks and saves the internet settings, and tells which upload scheme a URL uses. SaveSettings
 * runs CheckSettings first, then applies only the given fields inside the store's Update and turns
 * a write failure into an Outcome. ReadSettings resolves the password before a front end reads it.
 * The two PasswordPlace functions turn where the password lives into string ids.
 */
#include "services/Settings.h"

#include "net/UploadScheme.h"
#include "res/StringTable.h"
#include "services/Repository.h"
#include "util/UrlText.h"

bool IsPublishUrl(const std::string& url)
{
    // FindUploadScheme decides alone; any scheme it knows counts, whatever its security.
    return FindUploadScheme(url) != nullptr;
}

bool IsSftpUrl(const std::string& url)
{
    const UploadScheme* scheme = FindUploadScheme(url);
    // An unknown scheme gives null and so false, the same as a known scheme of another security.
    return scheme && scheme->security == UploadSecurity::Ssh;
}

bool IsPlainFtpUrl(const std::string& url)
{
    const UploadScheme* scheme = FindUploadScheme(url);
    return scheme && scheme->security == UploadSecurity::Plain;
}

Outcome CheckSettings(const SettingsChange& change)
{
    // An absent or empty value passes, so a field can be cleared. A refusal names the field, so a
    // front end can point at it.
    if (change.ftp && !change.ftp->empty() && !IsPublishUrl(*change.ftp))
        return Outcome::Refuse(Str::FtpSettingWrong, kSettingsFtp);
    if (change.url && !change.url->empty() && !IsHttpUrl(*change.url))
        return Outcome::Refuse(Str::UrlSettingWrong, kSettingsUrl);
    return Outcome::Success();
}

Outcome SaveSettings(CPelsundRepository& repository, const SettingsChange& change)
{
    Outcome checked = CheckSettings(change);
    if (!checked.Ok())
        return checked;
    CInternetSetting& settings = repository.GetInternetSetting();
    // Fields are applied inside Update, over the values the store holds at that moment. Each
    // value_or keeps the current value of a field that change leaves out.
    const bool ok = settings.Update([&] {
        settings.ftp = change.ftp.value_or(settings.ftp);
        settings.user = change.user.value_or(settings.user);
        settings.url = change.url.value_or(settings.url);
        // The password goes through SetPassword rather than straight into the field, and only when
        // one was given.
        if (change.password)
            settings.SetPassword(*change.password);
        if (change.anonymous)
            settings.anonymous = *change.anonymous;
        return StoreEdit::Save;
    });
    // A failed save is mapped through FromStore, so a busy store is reported as busy rather than
    // as a write failure.
    return ok ? Outcome::Success() : Outcome::FromStore(settings, Str::InetWriteFailed);
}

CInternetSetting& ReadSettings(CPelsundRepository& repository)
{
    CInternetSetting& settings = repository.GetInternetSetting();
    settings.ResolvePassword();
    return settings;
}

int PasswordPlaceNotice(const CInternetSetting& settings)
{
    switch (settings.GetPasswordPlace()) {
    case PasswordPlace::Keyring: return 0;
    case PasswordPlace::KeyringUnreachable: return Str::KeyringHeldUnreachable;
    case PasswordPlace::File: break;
    }
    // With the password in the file, a keyring that refused it is reported first. Otherwise a
    // notice is given only when the password is non-empty and no keyring can be reached.
    if (settings.KeyringRefused())
        return Str::KeyringStoreFailed;
    // An empty password has nothing to keep.
    return settings.password.empty() || settings.KeyringReachable() ? 0 : Str::KeyringNoneFileForm;
}

int PasswordPlaceText(const CInternetSetting& settings)
{
    if (settings.GetPasswordPlace() == PasswordPlace::KeyringUnreachable)
        return Str::PasswordPlaceUnreachable;
    // A keyring that holds the password but cannot be reached takes precedence over the question
    // of reachability.
    return settings.KeyringReachable() ? Str::PasswordPlaceKeyring : Str::PasswordPlaceFile;
}
