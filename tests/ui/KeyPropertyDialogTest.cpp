/*
 * Tests drive the key pair property dialog against a fixture RSA pair installed under the name
 * "mine". They cover the shown fields, renaming through OK, the public key and key pair exports
 * with their proposed names and start folder, failed exports, fingerprint selection and publishing
 * through FTP and HTTP test servers. Controls are reached by numeric id, and the prompter's queued
 * answers and file names are used up in order, so they must be queued before the click that uses
 * them. Tests that click 1032 queue a Yes for the private-key warning before any file name.
 */
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>

#include "crypto/Fingerprint.h"
#include "tests/crypto/TestKeys.h"
#include "tests/servers/TestServers.h"
#include "tests/ui/DialogTestSupport.h"
#include "ui/DestinationDlg.h"
#include "ui/DialogSupport.h"
#include "ui/FileDialogFolder.h"
#include "ui/KeyPropertyDialog.h"
#include "util/FileUtil.h"
#include "util/Identifiers.h"

namespace {

// Each test starts with one pair in the list at index 0, which is why every dialog here is built
// with index 0, and with keyFile set to the path that pair's key file has in the key folder.
class KeyPropertyDialogTest : public DialogTest {
protected:
    void SetUp() override
    {
        key = LoadFixtureKey("rsa2048-a.pem");
        identifier = InstallKeyPair(Repo().GetKeyPairList(), key.get(), "mine");
        keyFile = Keys() + identifier + ".key";
    }

    // Reads a label by control id; the date (1031) and fingerprint (1090) are labels, not editable
    // fields.
    QString Field(QWidget& dialog, int id) { return Control<QLabel>(dialog, id)->text(); }

    EvpPkeyPtr key;
    std::string identifier;
    std::string keyFile;
};

TEST_F(KeyPropertyDialogTest, ShowsNameCreationTimeAndMethod)
{
    CKeyPropertyDialog dialog(nullptr, "mine", 0);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("鍵ペアプロパティ"));
    EXPECT_EQ(GetText(dialog, 1022), "mine");
    std::string expected;
    // The expected text comes from the same formatting helper as the dialog's, so the comparison
    // holds in any local time zone.
    ASSERT_TRUE(FormatLocalDateTime("20070301050403002", expected));
    EXPECT_EQ(Field(dialog, 1031).toStdString(), expected);
    EXPECT_FALSE(dialog.findChildren<QLabel*>().isEmpty());
    bool method = false;
    // The method label is checked by scanning every label rather than by id.
    for (QLabel* label : dialog.findChildren<QLabel*>())
        method = method || label->text() == "RSA 2048bit";
    EXPECT_TRUE(method);
}

TEST_F(KeyPropertyDialogTest, AnUnreadableKeyFileStillOpensWithAnEmptyDate)
{
    // Without the key file the date cannot be read, but the name still comes from the list, so the
    // dialog opens anyway.
    ASSERT_TRUE(DeleteFileForce(keyFile));
    CKeyPropertyDialog dialog(nullptr, "mine", 0);
    EXPECT_EQ(Field(dialog, 1031), "");
    EXPECT_EQ(GetText(dialog, 1022), "mine");
}

TEST_F(KeyPropertyDialogTest, OkHandsBackTheEditedName)
{
    CKeyPropertyDialog dialog(nullptr, "mine", 0);
    SetText(dialog, 1022, "renamed");
    // Id 1 is OK; Name() then gives the field's edited text, not the name the dialog was opened
    // with.
    Click(dialog, 1);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Name(), "renamed");
}

TEST_F(KeyPropertyDialogTest, PublicKeyExportWritesAPublicKeyFileOfThePair)
{
    CKeyPropertyDialog dialog(nullptr, "mine", 0);
    const std::string target = data.Path("mine.key");
    // An existing file at the target shows that the export replaces it; the overwrite question
    // itself is only checked as the spec's confirmOverwrite flag.
    WriteFileBytes(target, "an older file");
    prompter.SetNextFileName(QString::fromStdString(target));
    Click(dialog, 1039);
    ASSERT_EQ(prompter.fileDialogs.size(), 1u);
    const FileDialogSpec& spec = prompter.fileDialogs[0];
    EXPECT_TRUE(spec.save);
    EXPECT_TRUE(spec.confirmOverwrite);
    EXPECT_EQ(spec.title, Text(Str::PublicKeyExportTitle));
    EXPECT_EQ(spec.filter, LoadString(Str::PublicKeyExportFilter));
    EXPECT_EQ(spec.defaultSuffix, "key");
    // A successful export shows no message at all.
    EXPECT_TRUE(prompter.messages.empty());
    std::unique_ptr<CPublicKey> exported = CPublicKey::ReadFromFile(target);
    ASSERT_TRUE(exported);
    EXPECT_EQ(exported->GetIdentifier(), identifier);
    // EVP_PKEY_eq returns 1 only when both keys have the same public components.
    EXPECT_EQ(EVP_PKEY_eq(exported->GetKey(), key.get()), 1);
    EXPECT_EQ(data.TempFileCount(), 0);
}

TEST_F(KeyPropertyDialogTest, KeyPairExportCopiesTheKeyFileByteForByte)
{
    CKeyPropertyDialog dialog(nullptr, "mine", 0);
    const std::string target = data.Path("mine.exp");
    // Queued answers are used in order: this Yes goes to the warning, the file name to the
    // following save dialog.
    prompter.SetNextAnswer(MsgResult::Yes);  // the warning about the private key
    prompter.SetNextFileName(QString::fromStdString(target));
    Click(dialog, 1032);
    ASSERT_EQ(prompter.fileDialogs.size(), 1u);
    const FileDialogSpec& spec = prompter.fileDialogs[0];
    EXPECT_TRUE(spec.save);
    EXPECT_EQ(spec.title, Text(Str::KeyPairExportTitle));
    EXPECT_EQ(spec.filter, LoadString(Str::KeyPairExportFilter));
    EXPECT_EQ(spec.defaultSuffix, "exp");
    // Only the warning appears; success adds no message of its own.
    EXPECT_EQ(MessageIds(), std::vector<int>{Str::KeyPairExportWarning});
    EXPECT_EQ(ReadFileBytes(target), ReadFileBytes(keyFile));
}

// Button 1039 is the public key export and 1032 the key pair export; proposed is the file name
// expected in the save dialog.
struct ExportNameCase {
    const char* name;  // as typed in the name field
    int button;
    const char* proposed;
};

// Gives each parameter a readable test name, e.g. "1039_" followed by the slug of the typed name.
void PrintTo(const ExportNameCase& c, std::ostream* out)
{
    *out << c.button << "_" << Slug(c.name);
}

class ExportNameTest : public KeyPropertyDialogTest, public ::testing::WithParamInterface<ExportNameCase> {};

// The export proposes the pair's name (as the field has it now) with the
// export's extension, in the folder the file dialogs start in.
TEST_P(ExportNameTest, ProposesThePairsNameInTheStartFolder)
{
    const ExportNameCase& c = GetParam();
    // Clears the remembered folder so the first dialog starts in the home folder.
    ForgetStartFolder();
    CKeyPropertyDialog dialog(nullptr, "mine", 0);
    SetText(dialog, 1022, c.name);
    // The pair's export asks first whether to go on (see the warning tests).
    const auto click = [&] {
        if (c.button == 1032)
            prompter.SetNextAnswer(MsgResult::Yes);
        Click(dialog, c.button);
    };
    click();
    ASSERT_EQ(prompter.fileDialogs.size(), 1u);
    // The name is taken from the field as typed, cleaned into a file name: "a/b" becomes
    // "a_b.exp", ".hidden" becomes "_hidden.key", and an empty field falls back to "mine".
    EXPECT_EQ(prompter.fileDialogs[0].proposedName, QDir(QDir::homePath()).filePath(QString::fromUtf8(c.proposed)));

    // Chosen in another folder: the next export starts there.
    const std::string elsewhere = data.Path("exports");
    ASSERT_TRUE(EnsureFolder(elsewhere));
    // Only one name is queued: the second dialog picks elsewhere/chosen.bin and the third, with
    // nothing queued, is cancelled, yet still proposes the pair's name in the folder chosen, not
    // "chosen.bin".
    prompter.SetNextFileName(QString::fromStdString(elsewhere + "/chosen.bin"));
    click();
    click();
    ASSERT_EQ(prompter.fileDialogs.size(), 3u);
    EXPECT_EQ(prompter.fileDialogs[2].proposedName.toStdString(), elsewhere + "/" + c.proposed);
    // Cleared again so later tests do not start in the temporary exports folder.
    ForgetStartFolder();
}

INSTANTIATE_TEST_SUITE_P(Names, ExportNameTest,
                         ::testing::Values(ExportNameCase{"mine", 1039, "mine.key"},
                                           ExportNameCase{"mine", 1032, "mine.exp"},
                                           ExportNameCase{"山田 仕事用", 1039, "山田 仕事用.key"},
                                           ExportNameCase{"a/b", 1032, "a_b.exp"},
                                           ExportNameCase{".hidden", 1039, "_hidden.key"},
                                           ExportNameCase{"", 1032, "mine.exp"}));

TEST_F(KeyPropertyDialogTest, TheFingerprintCanBeSelectedAndCopiedWithTheKeyboard)
{
    CKeyPropertyDialog dialog(nullptr, "mine", 0);
    auto* fingerprint = Control<QLabel>(dialog, 1090);
    ASSERT_NE(fingerprint, nullptr);
    EXPECT_TRUE(fingerprint->textInteractionFlags() & Qt::TextSelectableByKeyboard);
    EXPECT_TRUE(fingerprint->textInteractionFlags() & Qt::TextSelectableByMouse);
    // Tab focus lets a keyboard user reach the label before selecting in it.
    EXPECT_EQ(fingerprint->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
    // Shown so that focus and the key event reach the label.
    dialog.show();
    fingerprint->setFocus();
    QTest::keyClick(fingerprint, Qt::Key_A, Qt::ControlModifier);
    // The grouped lines, whatever the line break becomes in the selection.
    const QRegularExpression space(QStringLiteral("\\s"));
    QString selected = fingerprint->selectedText();
    // A multi-line label's selection separates lines with U+2029; after mapping that to a newline,
    // all whitespace is stripped from both sides so only the grouped characters are compared.
    selected.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    EXPECT_EQ(selected.remove(space).toStdString(), fingerprint->text().remove(space).toStdString());
    // Guards against both sides being equal only because they are empty.
    EXPECT_FALSE(fingerprint->text().isEmpty());
}

TEST_F(KeyPropertyDialogTest, CancelledFileDialogsDoNothing)
{
    CKeyPropertyDialog dialog(nullptr, "mine", 0);
    // No file name is queued, so this save dialog is cancelled; the 1032 click gets past the
    // warning and its dialog is cancelled too, giving two dialogs and one message.
    Click(dialog, 1039);
    prompter.SetNextAnswer(MsgResult::Yes);  // past the warning to the file dialog
    Click(dialog, 1032);
    EXPECT_EQ(prompter.fileDialogs.size(), 2u);
    EXPECT_EQ(MessageIds(), std::vector<int>{Str::KeyPairExportWarning});
    EXPECT_EQ(data.TempFileCount(), 0);
}

struct ExportFailure {
    int button;
    int message;
    bool keyFileGone;
    // keyFileGone deletes the pair's key file before exporting, so the source itself cannot be
    // read.
    const char* target;  // "@keys" stands for the pair's key file, "@data/NAME" for a file of the data folder
};

void PrintTo(const ExportFailure& c, std::ostream* out)
{
    std::ostream& os = *out;
    os << c.button << (c.keyFileGone ? "_nokeyfile_" : "_") << Slug(c.target);
}

class KeyExportFailureTest : public KeyPropertyDialogTest, public ::testing::WithParamInterface<ExportFailure> {};

TEST_P(KeyExportFailureTest, ShowsItsMessageAndLeavesNothingBehind)
{
    const ExportFailure& c = GetParam();
    // Saved first, since the key file may be deleted below and must otherwise stay unchanged.
    const std::string pairBytes = ReadFileBytes(keyFile);
    if (c.keyFileGone) {
        ASSERT_TRUE(DeleteFileForce(keyFile));
    }
    std::string target = c.target;
    const std::string inData = "@data/";
    // "@keys" targets the pair's own key file, "@data/pins.conf" maps to the data folder plus
    // "pins.conf", and any other name goes to the test's scratch folder.
    if (target == "@keys")
        target = keyFile;
    else if (target.rfind(inData, 0) == 0)
        target = data.Folders().data + target.substr(inData.size());
    else
        target = data.Path(target);
    // The target's prior state is recorded so the test can check that a failed export neither
    // creates, removes nor changes it.
    const bool existed = PathExists(target);
    const std::string targetBytes = existed ? ReadFileBytes(target) : std::string();
    CKeyPropertyDialog dialog(nullptr, "mine", 0);
    const bool pair = c.button == 1032;
    if (pair)
        prompter.SetNextAnswer(MsgResult::Yes);  // the warning about the private key
    prompter.SetNextFileName(QString::fromStdString(target));
    Click(dialog, c.button);
    const std::vector<int> expected =
        pair ? std::vector<int>{Str::KeyPairExportWarning, c.message} : std::vector<int>{c.message};
    EXPECT_EQ(MessageIds(), expected);
    EXPECT_EQ(prompter.messages.back().icon, MsgIcon::Error);
    EXPECT_EQ(data.TempFileCount(), 0);
    if (!c.keyFileGone) {
        // Checked only when the key file was kept, as it cannot be compared after deletion.
        EXPECT_EQ(ReadFileBytes(keyFile), pairBytes) << "the pair's own file is never replaced";
    }
    EXPECT_EQ(PathExists(target), existed);
    if (existed)
        EXPECT_EQ(ReadFileBytes(target), targetBytes);
}

// Each export fails on a missing source key file, a missing target folder, the pair's own key
// file, or a file of the data folder.
INSTANTIATE_TEST_SUITE_P(
    Exports, KeyExportFailureTest,
    ::testing::Values(ExportFailure{1039, Str::PublicKeyExportFailed, true, "out.key"},
                      ExportFailure{1039, Str::PublicKeyExportFailed, false, "no/such/folder/out.key"},
                      ExportFailure{1039, Str::PublicKeyExportFailed, false, "@keys"},
                      ExportFailure{1032, Str::KeyPairExportFailed, true, "out.exp"},
                      ExportFailure{1032, Str::KeyPairExportFailed, false, "no/such/folder/out.exp"},
                      ExportFailure{1032, Str::KeyPairExportFailed, false, "@keys"},
                      // The stores, their lock and temp/ are the program's own as well.
                      ExportFailure{1039, Str::PublicKeyExportFailed, false, "@data/pins.conf"},
                      ExportFailure{1039, Str::PublicKeyExportFailed, false, "@data/lock"},
                      ExportFailure{1032, Str::KeyPairExportFailed, false, "@data/keys.conf"},
                      ExportFailure{1032, Str::KeyPairExportFailed, false, "@data/pinned.conf"},
                      ExportFailure{1032, Str::KeyPairExportFailed, false, "@data/temp/pair.exp"}));

// The pair's public key goes again where the internet settings say, after
// the user has seen where; it is read back from the public URL.
TEST_F(KeyPropertyDialogTest, PublishUploadsThePublicKeyWithTheInternetSettings)
{
    using namespace std::chrono_literals;
    const std::string www = data.Path("www");
    ASSERT_TRUE(EnsureFolder(www));
    // One folder is served by both servers, so an FTP upload becomes readable over HTTP at the
    // same relative path.
    CFtpTestServer ftp;
    CHttpTestServer http;
    ASSERT_TRUE(ftp.Start(www, {{"carol", "pw"}}, false));
    ASSERT_TRUE(http.Start(www));
    CKeyPropertyDialog dialog(nullptr, "mine", 0);

    // No FTP location in the settings: said, and nothing is asked.
    Click(dialog, 1091);
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text.toStdString(), LoadString(Str::PublishNoFtp));
    prompter.messages.clear();

    SetPublishing(ftp.Url("pub/mine.key"), http.Url("pub/mine.key"));
    CInternetSetting& setting = Repo().GetInternetSetting();

    // No: nothing is sent.
    prompter.SetNextAnswer(MsgResult::No);
    Click(dialog, 1091);
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text.toStdString(),
              FormatStrings(Str::PublishQuestion, {setting.ftp, setting.url}));
    EXPECT_EQ(prompter.messages[0].buttons, MsgButtons::YesNo);
    // No FTP command was received, so declining sends nothing at all.
    EXPECT_TRUE(ftp.Commands().empty());
    prompter.messages.clear();

    prompter.SetNextAnswer(MsgResult::Yes);
    Click(dialog, 1091);
    ASSERT_EQ(prompter.messages.size(), 2u);
    // The first message is the question, the second the done message naming the public URL.
    EXPECT_EQ(prompter.messages[1].text.toStdString(), FormatString(Str::PublishDone, setting.url));
    // The uploaded file is read from the served folder and must carry the same pair identifier.
    std::unique_ptr<CPublicKey> published = CPublicKey::ReadFromFile(www + "/pub/mine.key");
    ASSERT_TRUE(published);
    EXPECT_EQ(published->GetIdentifier(), identifier);
    EXPECT_EQ(data.TempFileCount(), 0);

    // A refused login says so, with the server's words under the details.
    setting.SetPassword("wrong");
    prompter.messages.clear();
    prompter.SetNextAnswer(MsgResult::Yes);
    Click(dialog, 1091);
    ASSERT_EQ(prompter.messages.size(), 2u);
    EXPECT_EQ(prompter.messages[1].text.toStdString(), LoadString(Str::FtpUploadFailed));
    // 530 is the FTP reply code for a refused login, passed through in the message's detail text.
    EXPECT_TRUE(prompter.messages[1].detail.contains("530"));
    EXPECT_EQ(data.TempFileCount(), 0);
}

}  // namespace

// What the owner reads out from the property dialog is what a correspondent's
// destination dialog shows once it has read the published key.
TEST_F(KeyPropertyDialogTest, OwnFingerprintMatchesWhatADestinationShows)
{
    CKeyPropertyDialog dialog(nullptr, "mine", 0);
    const QString own = Field(dialog, 1090);
    // Grouped eight groups to a line, the fingerprint has one line break, so it shows as two
    // lines.
    EXPECT_EQ(own.toStdString(), GroupFingerprint(CompactFingerprint(KeyFingerprint(key.get())), 8));
    EXPECT_EQ(own.count('\n'), 1);
    // Two lines of eight groups fit their field in the fonts of this machine.
    QLabel* field = Control<QLabel>(dialog, 1090);
    // The size hint is the room the text needs, so it must not exceed the field's actual size.
    EXPECT_LE(field->sizeHint().width(), field->width());
    EXPECT_LE(field->sizeHint().height(), field->height());

    const std::string www = data.Path("www");
    ASSERT_TRUE(EnsureFolder(www));
    std::string published;
    // The public key file is built from list entry 0 and served over HTTP for the destination
    // dialog to fetch.
    ASSERT_TRUE(Repo().GetKeyPairList().LoadAt(0)->BuildPublicKeyFile(published));
    WriteFileBytes(www + "/mine.key", published);
    CHttpTestServer http;
    ASSERT_TRUE(http.Start(www));
    CDestinationDlg destination(nullptr, nullptr, -1);
    // A new destination shows no fingerprint until a key has been fetched and checked.
    EXPECT_EQ(Field(destination, 1090), "");
    SetText(destination, 1022, "me");
    // Field 1019 takes the key's URL; OK fetches it, shows its fingerprint and asks whether it
    // matches, which the queued Yes confirms.
    SetText(destination, 1019, http.Url("mine.key"));
    prompter.SetNextAnswer(MsgResult::Yes);  // the correspondent read the same out
    Click(destination, 1);
    EXPECT_EQ(destination.result(), QDialog::Accepted);
    EXPECT_EQ(Field(destination, 1090), own);
    QLabel* shown = Control<QLabel>(destination, 1090);
    EXPECT_LE(shown->sizeHint().width(), shown->width());
    EXPECT_LE(shown->sizeHint().height(), shown->height());
    // The accepted key is the same pair, identified by the identifier recorded in SetUp.
    EXPECT_EQ(destination.CheckedKey().identifier, identifier);
}
