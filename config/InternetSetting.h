// The user's publishing defaults, saved as inet.conf.
#pragma once

#include "config/ConfFile.h"

class CInternetSetting : public CConfFile {
public:
    CInternetSetting() : CConfFile("inet.conf") {}

    // Writes FTP=, USER=, PASSWORD= (protected), ANONYMOUS=, URL= in that order.
    // Fails rather than write a password that cannot be protected.
    bool Save() override;
    void SetPassword(const std::string& text) { password = text; }

    std::string ftp;
    std::string user;
    std::string password;  // in clear, in memory only
    int anonymous = 0;
    std::string url;

protected:
    bool ParseLine(const std::string& line) override;
    std::unique_ptr<CConfFile> MakeEmpty() const override { return std::make_unique<CInternetSetting>(); }
    void TakeContent(CConfFile& other) override;
    bool SameContent(const CConfFile& other) const override;
};
