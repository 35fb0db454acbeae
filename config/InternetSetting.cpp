#include "config/InternetSetting.h"

#include "config/PasswordProtect.h"
#include "util/MachineAddress.h"

namespace {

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
        std::string bytes = DecodeBase64(value);
        std::string clear;
        // A password that cannot be read back here (another machine, damage)
        // is left as it was.
        if (!bytes.empty() && UnprotectPassword(bytes, GetMachineAddress(), clear))
            SetPassword(clear);
    } else if (TakeValue(line, "ANONYMOUS=", value)) {
        anonymous = value == "1" ? 1 : 0;
    } else if (TakeValue(line, "URL=", value)) {
        url = value;
    }
    return true;
}

void CInternetSetting::TakeContent(CConfFile& other)
{
    auto& fresh = static_cast<CInternetSetting&>(other);
    ftp = std::move(fresh.ftp);
    user = std::move(fresh.user);
    password = std::move(fresh.password);
    anonymous = fresh.anonymous;
    url = std::move(fresh.url);
}

bool CInternetSetting::SameContent(const CConfFile& other) const
{
    const auto& fresh = static_cast<const CInternetSetting&>(other);
    return ftp == fresh.ftp && user == fresh.user && password == fresh.password && anonymous == fresh.anonymous &&
           url == fresh.url;
}

bool CInternetSetting::Save()
{
    std::string protectedPassword;
    if (!ProtectPassword(password, GetMachineAddress(), protectedPassword))
        return false;
    FILE* stream = OpenTemp();
    if (!stream)
        return false;
    bool ok = WriteEntry(stream, "FTP=", ftp) && WriteEntry(stream, "USER=", user) &&
              WriteEntry(stream, "PASSWORD=", EncodeBase64(protectedPassword)) &&
              WriteEntry(stream, "ANONYMOUS=", anonymous == 1 ? "1" : "0") && WriteEntry(stream, "URL=", url);
    return CommitTemp(stream, ok);
}
