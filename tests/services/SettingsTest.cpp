// The internet settings: which locations are valid, and a save that changes
// only the values it is given.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "config/InternetSetting.h"
#include "res/StringTable.h"
#include "services/Settings.h"
#include "tests/services/RepositoryTest.h"
#include "util/MachineAddress.h"

namespace {

std::optional<std::string> Given(const char* value)
{
    return value ? std::optional<std::string>(value) : std::nullopt;
}

class SettingsTest : public RepositoryTest {
protected:
    void SetUp() override
    {
        SetMachineAddressForTesting("5254001234560000");
        RepositoryTest::SetUp();
    }
    // The settings as the next run of the program reads them.
    void ExpectStored(const char* what, const std::string& ftp, const std::string& user, const std::string& password,
                      int anonymous, const std::string& url) const
    {
        CInternetSetting settings;
        ASSERT_TRUE(settings.Load(dir.Folders().data)) << what;
        EXPECT_EQ(settings.ftp, ftp) << what;
        EXPECT_EQ(settings.user, user) << what;
        EXPECT_EQ(settings.password, password) << what;
        EXPECT_EQ(settings.anonymous, anonymous) << what;
        EXPECT_EQ(settings.url, url) << what;
    }
};

}  // namespace

TEST(SettingsCheck, OnlyPlainFtpGetsTheNote)
{
    for (const char* url : {"ftp://h/k", "FTP://h/k", "ftp://"})
        EXPECT_TRUE(IsPlainFtpUrl(url)) << url;
    for (const char* url : {"ftpes://h/k", "ftps://h/k", "sftp://h/k", "", "ftp:/h/k", "http://h/k"})
        EXPECT_FALSE(IsPlainFtpUrl(url)) << url;
}

TEST(SettingsCheck, FtpLocationBeforeThePublicUrl)
{
    struct Case {
        const char* ftp;  // nullptr: not given
        const char* url;
        int message;  // 0: accepted
        int field;
    } cases[] = {
        {"http://x.test/k", "ftp://x.test/k", Str::FtpSettingWrong, kSettingsFtp},
        {"scp://x.test/k", nullptr, Str::FtpSettingWrong, kSettingsFtp},
        {"sftp://x.test:2222/k", nullptr, 0, 0},
        {"ftpx://x.test/k", nullptr, Str::FtpSettingWrong, kSettingsFtp},
        {"ftpes:/x.test/k", nullptr, Str::FtpSettingWrong, kSettingsFtp},
        {"ftpes://x.test/k", nullptr, 0, 0},
        {"FTPES://x.test/k", nullptr, 0, 0},
        {"ftps://x.test:990/k", nullptr, 0, 0},
        {"Ftps://x.test/k", nullptr, 0, 0},
        {"x.test/k.key", "http://x.test/k.key", Str::FtpSettingWrong, kSettingsFtp},
        {" ftp://x.test/k", nullptr, Str::FtpSettingWrong, kSettingsFtp},
        {"ftp://x.test/k", "httpsx://x.test/k", Str::UrlSettingWrong, kSettingsUrl},
        {nullptr, "ftp://x.test/k", Str::UrlSettingWrong, kSettingsUrl},
        {"", "x.test/k", Str::UrlSettingWrong, kSettingsUrl},
        {"FTP://x.test/k", "HTTPS://x.test/k", 0, 0},
        {"ftp://x.test/k", "http://x.test/k", 0, 0},
        {"", "", 0, 0},
        // The scheme alone is no wrong scheme; the upload finds no host.
        {"ftp://", "https://", 0, 0},
        {"ftpes://", nullptr, 0, 0},
        {nullptr, nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        SettingsChange change;
        change.ftp = Given(c.ftp);
        change.url = Given(c.url);
        const Outcome checked = CheckSettings(change);
        const std::string what = std::string(c.ftp ? c.ftp : "(none)") + " " + (c.url ? c.url : "(none)");
        EXPECT_EQ(checked.message, c.message) << what;
        EXPECT_EQ(checked.field, c.field) << what;
    }
}

TEST_F(SettingsTest, ValuesNotGivenStayAndThePasswordIsNeverStoredInClear)
{
    SettingsChange all;
    all.ftp = "ftp://h.test/pub/k.key";
    all.user = "me";
    all.password = "s3cret";
    all.anonymous = 1;
    all.url = "https://h.test/k.key";
    ASSERT_TRUE(SaveSettings(repo, all).Ok());
    ExpectStored("all given", "ftp://h.test/pub/k.key", "me", "s3cret", 1, "https://h.test/k.key");
    EXPECT_EQ(StoreBytes("inet.conf").find("s3cret"), std::string::npos);

    SettingsChange user;
    user.user = "you";
    ASSERT_TRUE(SaveSettings(repo, user).Ok());
    ExpectStored("user only", "ftp://h.test/pub/k.key", "you", "s3cret", 1, "https://h.test/k.key");

    // Empty values are values: given, they clear.
    SettingsChange cleared;
    cleared.ftp = "";
    cleared.password = "";
    cleared.anonymous = 0;
    ASSERT_TRUE(SaveSettings(repo, cleared).Ok());
    ExpectStored("cleared", "", "you", "", 0, "https://h.test/k.key");
}

TEST_F(SettingsTest, WhatAnotherProcessSavedMeanwhileStays)
{
    CPelsundRepository other;
    ASSERT_TRUE(other.Load());
    SettingsChange theirs;
    theirs.url = "https://theirs.test/k.key";
    theirs.password = "theirs";
    ASSERT_TRUE(SaveSettings(other, theirs).Ok());

    SettingsChange mine;
    mine.user = "me";
    ASSERT_TRUE(SaveSettings(repo, mine).Ok());
    ExpectStored("after both", "", "me", "theirs", 0, "https://theirs.test/k.key");
}

TEST_F(SettingsTest, ARefusedChangeSavesNothing)
{
    SettingsChange first;
    first.user = "me";
    ASSERT_TRUE(SaveSettings(repo, first).Ok());
    const std::string before = StoreBytes("inet.conf");

    SettingsChange wrong;
    wrong.user = "you";
    wrong.url = "ftp://x.test/k";
    const Outcome refused = SaveSettings(repo, wrong);
    EXPECT_EQ(refused.message, Str::UrlSettingWrong);
    EXPECT_EQ(refused.field, kSettingsUrl);
    EXPECT_EQ(StoreBytes("inet.conf"), before);
    EXPECT_EQ(repo.GetInternetSetting().user, "me");
}
