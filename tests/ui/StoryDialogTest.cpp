// The whole round as two users meet it, on real FTP, HTTP and HTTPS servers:
// create and publish a key pair under a passphrase from the key manager,
// register it as a destination, encrypt for it from the main window, decrypt
// by a drop through the password dialog; then export the pair (still
// protected), import it into a second data folder and decrypt there.
#include <sys/stat.h>
#include <utime.h>

#include <deque>
#include <functional>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDropEvent>
#include <QListWidget>
#include <QMimeData>
#include <QUrl>

#include "app/PelsundDlg.h"
#include "config/DestinationList.h"
#include "net/NetSettings.h"
#include "tests/servers/TestServers.h"
#include "tests/ui/DialogTestSupport.h"
#include "ui/DestinationDlg.h"
#include "ui/DialogSupport.h"
#include "ui/ImportDialog.h"
#include "ui/KeyCreatorDialog.h"
#include "ui/KeyManagerDlg.h"
#include "ui/KeyPropertyDialog.h"
#include "ui/PassphraseDlg.h"
#include "util/FileUtil.h"

namespace {

using namespace std::chrono_literals;

constexpr time_t kSourceTime = 1170000000;  // January 2007

time_t MTime(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
}

// Answers each modal dialog in turn with the next step; a step may open
// further dialogs, which take the steps after it.
class CDialogScript {
public:
    using Step = std::function<void(QDialog&)>;
    explicit CDialogScript(IFrontWindowHolder& mainWindow)
        : m_main(mainWindow), m_driver([this](QDialog& dialog) { return Run(dialog); })
    {
    }
    void Then(Step step) { m_steps.push_back(std::move(step)); }
    bool Done() const { return m_steps.empty(); }

private:
    int Run(QDialog& dialog)
    {
        EXPECT_EQ(m_main.FrontWindow(), &dialog) << "the running dialog is the front window";
        if (m_steps.empty()) {
            ADD_FAILURE() << "unexpected dialog " << dialog.windowTitle().toStdString();
            return QDialog::Rejected;
        }
        Step step = std::move(m_steps.front());
        m_steps.pop_front();
        step(dialog);
        return dialog.result();
    }

    IFrontWindowHolder& m_main;
    std::deque<Step> m_steps;
    CScopedModalDriver m_driver;
};

template <typename T>
T& As(QDialog& dialog)
{
    T* typed = dynamic_cast<T*>(&dialog);
    if (!typed) {
        ADD_FAILURE() << "unexpected dialog " << dialog.windowTitle().toStdString();
        std::abort();
    }
    return *typed;
}

class StoryTest : public DialogTest {
protected:
    void SetUp() override
    {
        SetNetTimeouts({5s, 5s});
        www = data.Path("www");
        ASSERT_TRUE(EnsureFolder(www));
        ASSERT_TRUE(ftp.Start(www, {{"carol", "pw"}}, false));
        ASSERT_TRUE(http.Start(www));
        ASSERT_TRUE(https.Start(www, TlsMode::Trusted));
    }
    void TearDown() override { ClearNetTimeouts(); }

    void Drop(CPelsundDlg& window, const std::string& path)
    {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        static_cast<QObject&>(window).event(&drop);
        EXPECT_TRUE(drop.isAccepted());
        QCoreApplication::processEvents();
    }

    std::string www;
    CTestCaScope trustTestCa;
    CFtpTestServer ftp;
    CHttpTestServer http;
    CHttpTestServer https;
};

TEST_F(StoryTest, CreatePublishRegisterEncryptDecryptExportImportDecrypt)
{
    const std::string published = https.Url("keys/carol.key");
    {
        CInternetSetting& setting = Repo().GetInternetSetting();
        setting.ftp = ftp.Url("keys/carol.key");
        setting.user = "carol";
        setting.SetPassword("pw");
        setting.url = published;
        ASSERT_TRUE(setting.Save());
    }
    const std::string source = data.Path("報告書.txt");
    WriteFileBytes(source, std::string(20000, 'x') + "終わり\n");
    struct utimbuf times {kSourceTime, kSourceTime};
    ASSERT_EQ(::utime(source.c_str(), &times), 0);
    const std::string container = data.Path("報告書.enj");
    const std::string exported = data.Path("carol.exp");

    auto main = std::make_unique<CPelsundDlg>();
    main->show();
    {
        // Key manager → create (publish, read back) → register the URL.
        CDialogScript script(*main);
        script.Then([](QDialog& manager) {
            Click(As<CKeyManagerDlg>(manager), 1011);
            Click(manager, 1);
        });
        script.Then([](QDialog& creator) {
            SetText(As<CKeyCreatorDialog>(creator), 1022, "Carol");
            SetText(creator, 1570, "carol's words");
            SetText(creator, 1571, "carol's words");
            Click(creator, 1);
        });
        script.Then([&](QDialog& destination) {
            As<CDestinationDlg>(destination);
            EXPECT_EQ(GetText(destination, 1019), published);
            SetText(destination, 1022, "自分");
            Click(destination, 1);
        });
        prompter.SetNextAnswer(MsgResult::Yes);  // the user's own key as a destination
        main->OnSysCommand(CPelsundDlg::CmdKeyManager);
        EXPECT_TRUE(script.Done());
    }
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text.toStdString(), FormatString(Str::RegisterOwnKeyQuestion, published));
    EXPECT_EQ(main->FrontWindow(), main.get());
    ASSERT_EQ(Repo().GetKeyPairList().GetCount(), 1);
    EXPECT_EQ(Repo().GetKeyPairList().GetAt(0)->name, "Carol");
    ASSERT_EQ(main->List()->count(), 1);
    EXPECT_EQ(main->List()->item(0)->text(), "自分");
    EXPECT_EQ(Repo().GetDestinationList().GetAt(0)->url, published);
    EXPECT_FALSE(ReadFileBytes(www + "/keys/carol.key").empty());

    // Encrypt for the new destination, decrypt by a drop.
    prompter.messages.clear();
    main->List()->setCurrentRow(0);
    prompter.SetNextFileName(QString::fromStdString(source));
    prompter.SetNextFileName(QString::fromStdString(container));
    main->OnEncrypt();
    ASSERT_TRUE(prompter.messages.empty());
    ASSERT_TRUE(PathExists(container));
    const std::string decrypted = data.Path("decrypted.txt");
    prompter.SetNextFileName(QString::fromStdString(decrypted));
    {
        // The pair is under its passphrase: the password dialog opens it.
        CDialogScript script(*main);
        script.Then([](QDialog& passphrase) {
            As<CPassphraseDlg>(passphrase);
            SetText(passphrase, CPassphraseDlg::kPassphraseId, "carol's words");
            Click(passphrase, 1);
        });
        Drop(*main, container);
        EXPECT_TRUE(script.Done());
    }
    ASSERT_TRUE(prompter.messages.empty());
    EXPECT_EQ(ReadFileBytes(decrypted), ReadFileBytes(source));
    EXPECT_EQ(MTime(decrypted), kSourceTime);

    // Export the pair from its properties.
    {
        CDialogScript script(*main);
        script.Then([](QDialog& manager) {
            Click(As<CKeyManagerDlg>(manager), 1014);
            Click(manager, 1);
        });
        script.Then([&](QDialog& property) {
            As<CKeyPropertyDialog>(property);
            prompter.SetNextAnswer(MsgResult::Yes);  // the warning about the private key
            prompter.SetNextAnswer(MsgResult::No);   // not the compatible form: it stays protected
            prompter.SetNextFileName(QString::fromStdString(exported));
            Click(property, 1032);
            Click(property, 2);
        });
        main->OnSysCommand(CPelsundDlg::CmdKeyManager);
        EXPECT_TRUE(script.Done());
    }
    ASSERT_EQ(MessageIds(), (std::vector<int>{Str::KeyPairExportWarning, Str::CompatibleExportCheck}));
    prompter.messages.clear();
    ASSERT_TRUE(PathExists(exported));
    EXPECT_NE(ReadFileBytes(exported).find("-----BEGIN ENCRYPTED PRIVATE KEY-----"), std::string::npos);

    // A second data folder (the other machine): import, then decrypt there.
    main.reset();
    DestroyRepository();
    TestDataDir other;
    auto second = std::make_unique<CPelsundDlg>();
    {
        CDialogScript script(*second);
        script.Then([](QDialog& manager) {
            Click(As<CKeyManagerDlg>(manager), 1035);
            Click(manager, 1);
        });
        script.Then([&](QDialog& import) {
            As<CImportDialog>(import);
            SetText(import, 1022, "Carol (自宅)");
            SetText(import, 1037, exported);
            Click(import, 1);
        });
        script.Then([](QDialog& passphrase) {
            As<CPassphraseDlg>(passphrase);
            SetText(passphrase, CPassphraseDlg::kPassphraseId, "carol's words");
            Click(passphrase, 1);
        });
        second->OnSysCommand(CPelsundDlg::CmdKeyManager);
        EXPECT_TRUE(script.Done());
    }
    ASSERT_TRUE(prompter.messages.empty());
    ASSERT_EQ(Repo().GetKeyPairList().GetCount(), 1);
    EXPECT_EQ(Repo().GetKeyPairList().GetAt(0)->name, "Carol (自宅)");
    const std::string decryptedThere = other.Path("decrypted.txt");
    prompter.SetNextFileName(QString::fromStdString(decryptedThere));
    {
        // Kept open for the session this time: the next decryption does not ask.
        CDialogScript script(*second);
        script.Then([](QDialog& passphrase) {
            As<CPassphraseDlg>(passphrase);
            SetText(passphrase, CPassphraseDlg::kPassphraseId, "carol's words");
            passphrase.findChild<QCheckBox*>(QString::number(CPassphraseDlg::kKeepId))->setChecked(true);
            Click(passphrase, 1);
        });
        Drop(*second, container);
        EXPECT_TRUE(script.Done());
    }
    ASSERT_TRUE(prompter.messages.empty());
    EXPECT_EQ(ReadFileBytes(decryptedThere), ReadFileBytes(source));
    EXPECT_EQ(MTime(decryptedThere), kSourceTime);

    // There the user registers the same key by plain HTTP with Add, and
    // encrypts and decrypts once more.
    {
        CDialogScript script(*second);
        script.Then([&](QDialog& destination) {
            EXPECT_EQ(As<CDestinationDlg>(destination).windowTitle(), Text(Str::DestNewCaption));
            SetText(destination, 1022, "Carol (HTTP)");
            SetText(destination, 1019, http.Url("keys/carol.key"));
            prompter.SetNextAnswer(MsgResult::Yes);  // the fingerprint compared
            Click(destination, 1);
        });
        second->OnAdd();
        EXPECT_TRUE(script.Done());
    }
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].buttons, MsgButtons::YesCancel);
    prompter.messages.clear();
    ASSERT_EQ(second->SelectedRow(), 0);
    const std::string again = other.Path("again.enj");
    prompter.SetNextFileName(QString::fromStdString(source));
    prompter.SetNextFileName(QString::fromStdString(again));
    second->OnEncrypt();
    const std::string decryptedAgain = other.Path("again.txt");
    prompter.SetNextFileName(QString::fromStdString(decryptedAgain));
    {
        CDialogScript noQuestion(*second);
        Drop(*second, again);
    }
    ASSERT_TRUE(prompter.messages.empty());
    EXPECT_EQ(ReadFileBytes(decryptedAgain), ReadFileBytes(source));
    EXPECT_EQ(MTime(decryptedAgain), kSourceTime);
    EXPECT_EQ(other.TempFileCount(), 0);
    second.reset();
    DestroyRepository();
}

}  // namespace
