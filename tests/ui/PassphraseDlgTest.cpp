// The passphrase in the window: the password dialog that opens a pair (right,
// wrong three times, cancelled), the key properties that set, change and
// remove it, the compatible export and the import of a protected pair.
#include <QCheckBox>
#include <QLabel>

#include "services/KeyPairs.h"
#include "tests/crypto/TestKeys.h"
#include "tests/ui/DialogTestSupport.h"
#include "ui/DialogSupport.h"
#include "ui/ImportDialog.h"
#include "ui/KeyPropertyDialog.h"
#include "ui/PassphraseDlg.h"
#include "util/FileUtil.h"

namespace {

// One answer to a passphrase dialog: the words typed, "" with cancel to press Cancel.
struct Answer {
    // Typed into the passphrase field unless cancel is set.
    std::string words;
    bool cancel = false;
    // Sets the keep checkbox when the dialog has one.
    bool keep = false;
};

class PassphraseDlgTest : public DialogTest {
protected:
    void SetUp() override
    {
        key = LoadFixtureKey("rsa2048-a.pem");
        identifier = InstallKeyPair(Repo().GetKeyPairList(), key.get(), "mine");
        keyFile = Keys() + identifier + ".key";
    }
    CKeyPairList& List() { return Repo().GetKeyPairList(); }
    // Sets a passphrase on pair 0, which has none yet, hence the empty current passphrase.
    void Protect(const std::string& passphrase)
    {
        ASSERT_TRUE(ChangeKeyPassphrase(List(), 0, "", passphrase).Ok());
    }
    // Answers the dialogs in turn, recording what each showed.
    ModalDriver Answers(std::vector<Answer> answers)
    {
        // Answers are copied into the driver; runs counts dialogs across the whole driver, so
        // tests reset it between cases.
        return [this, answers](QDialog& dialog) {
            const size_t at = runs++;
            EXPECT_LT(at, answers.size());
            // A dialog beyond the planned answers fails the test and is rejected instead of left
            // waiting.
            if (at >= answers.size())
                return static_cast<int>(QDialog::Rejected);
            EXPECT_EQ(front.current, &dialog);
            // Labels from every dialog are collected, so a test can look for the pair's name in
            // any of them.
            for (QLabel* label : dialog.findChildren<QLabel*>())
                labels.push_back(label->text().toStdString());
            const Answer& a = answers[at];
            if (a.cancel) {
                // Id 2 is Cancel, id 1 is OK.
                Click(dialog, 2);
                return dialog.result();
            }
            // The keep checkbox is looked up by the object name kKeepId; a dialog without one
            // simply skips this step.
            if (auto* keep = dialog.findChild<QCheckBox*>(QString::number(CPassphraseDlg::kKeepId))) {
                EXPECT_FALSE(keep->isChecked()) << "off by default";
                keep->setChecked(a.keep);
            }
            SetText(dialog, CPassphraseDlg::kPassphraseId, a.words);
            Click(dialog, 1);
            return dialog.result();
        };
    }

    EvpPkeyPtr key;
    std::string identifier;
    std::string keyFile;
    int runs = 0;
    std::vector<std::string> labels;
};

}  // namespace

TEST_F(PassphraseDlgTest, OpensWithTheRightOneAfterAtMostThreeTries)
{
    Protect("right");
    struct Case {
        const char* what;
        std::vector<Answer> answers;
        bool opened;
        bool cancelled;
        bool keep;
        int wrongMessages;
    } cases[] = {
        {"right at once", {{"right"}}, true, false, false, 0},
        {"right, kept for the session", {{"right", false, true}}, true, false, true, 0},
        {"right at the third try", {{"a"}, {"b"}, {"right"}}, true, false, false, 2},
        {"wrong three times", {{"a"}, {"b"}, {"c"}}, false, false, false, 2},
        {"cancelled", {{"", true}}, false, true, false, 0},
        {"wrong, then cancelled", {{"a"}, {"", true}}, false, true, false, 1},
    };
    // Every case reloads the pair from the list, so each starts locked, whatever the previous case
    // unlocked.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        runs = 0;
        labels.clear();
        prompter.messages.clear();
        std::unique_ptr<CKeyPair> pair = List().LoadAt(0);
        ASSERT_TRUE(pair && pair->IsLocked());
        CScopedModalDriver driver(Answers(c.answers));
        bool keep = false;
        bool cancelled = false;
        // Three wrong answers end the attempt with two wrong-passphrase messages; e.g. "a", "b",
        // "right" opens on the third try after two messages.
        EXPECT_EQ(AskToUnlock(nullptr, *pair, "mine", &keep, &cancelled), c.opened);
        EXPECT_EQ(runs, static_cast<int>(c.answers.size()));
        EXPECT_EQ(pair->HasPrivateKey(), c.opened);
        EXPECT_EQ(cancelled, c.cancelled);
        EXPECT_EQ(keep, c.keep);
        EXPECT_EQ(MessageIds(), std::vector<int>(c.wrongMessages, Str::PassphraseWrong));
        // The dialog names the pair.
        EXPECT_NE(std::find(labels.begin(), labels.end(), FormatString(Str::PassphraseForPair, "mine")), labels.end());
    }
}

TEST_F(PassphraseDlgTest, KeyPropertiesSetChangeAndRemoveIt)
{
    // One dialog serves all steps, so each step starts from the passphrase state the previous one
    // left.
    CKeyPropertyDialog properties(nullptr, "mine", 0);
    const std::string unprotected = ReadFileBytes(keyFile);
    // Fills the set/change dialog: current (when asked), new, again.
    auto change = [&](std::string current, std::string now, std::string again) {
        // The current field exists only when the dialog asks for it, so it is filled only when
        // found.
        return [=](QDialog& dialog) {
            if (auto* field = dialog.findChild<QLineEdit*>(QString::number(CPassphraseDlg::kCurrentId)))
                field->setText(ToQt(current));
            SetText(dialog, CPassphraseDlg::kPassphraseId, now);
            SetText(dialog, CPassphraseDlg::kAgainId, again);
            Click(dialog, 1);
            // A refused input leaves the dialog open: the test closes it then.
            if (dialog.result() != QDialog::Accepted)
                Click(dialog, 2);
            return dialog.result();
        };
    };
    struct Step {
        const char* what;
        std::string current, now, again;
        std::vector<MsgResult> answers;
        std::vector<int> messages;
        // *opens is tested below: an empty string means the pair must not be protected afterwards.
        const char* opens;  // the passphrase that opens the file afterwards; "" for none
    } steps[] = {
        {"typed differently", "", "one", "two", {}, {Str::PassphraseMismatch}, ""},
        {"set", "", "first", "first", {}, {Str::PassphraseSet}, "first"},
        {"wrong current one", "nope", "second", "second", {}, {Str::PassphraseWrong}, "first"},
        {"change", "first", "second", "second", {}, {Str::PassphraseSet}, "second"},
        {"empty, warning declined", "second", "", "", {MsgResult::No}, {Str::PassphraseEmptyWarning}, "second"},
        {"remove", "second", "", "", {MsgResult::Yes}, {Str::PassphraseEmptyWarning, Str::PassphraseRemoved}, ""},
    };
    // Steps depend on their order: "wrong current one" leaves "first" in place, and "change" then
    // needs "first" as the current passphrase.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        prompter.messages.clear();
        // Queued answers go to the empty-passphrase warning: No keeps "second", Yes removes it.
        for (MsgResult answer : s.answers)
            prompter.SetNextAnswer(answer);
        CScopedModalDriver driver(change(s.current, s.now, s.again));
        // Id 1092 opens the set/change passphrase dialog, answered by the driver for this step.
        Click(properties, 1092);
        EXPECT_EQ(MessageIds(), s.messages);
        std::unique_ptr<CKeyPair> pair = List().LoadAt(0);
        ASSERT_TRUE(pair);
        EXPECT_EQ(pair->IsProtected(), *s.opens != '\0');
        if (*s.opens)
            EXPECT_TRUE(pair->Unlock(s.opens));
    }
    // Removed, the file is the unprotected one it was, byte for byte.
    EXPECT_EQ(ReadFileBytes(keyFile), unprotected);
}

TEST_F(PassphraseDlgTest, ExportIsProtectedUnlessTheCompatibleFormIsChosen)
{
    Protect("words");
    const std::string target = data.Path("out.exp");
    // compatible answers the question after the warning; passphrases answers the unlock dialog
    // that the compatible form asks for.
    struct Case {
        const char* what;
        MsgResult compatible;
        std::vector<Answer> passphrases;
        bool written;
        bool isProtected;
    } cases[] = {
        {"protected by default", MsgResult::No, {}, true, true},
        {"compatible", MsgResult::Yes, {{"words"}}, true, false},
        {"compatible, passphrase cancelled", MsgResult::Yes, {{"", true}}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Deleted so a file from an earlier case cannot count as written.
        DeleteFileForce(target);
        runs = 0;
        prompter.SetNextAnswer(MsgResult::Yes);  // the warning about the private key
        // The first queued answer is the warning's, the second the compatible-form question's.
        prompter.SetNextAnswer(c.compatible);
        prompter.SetNextFileName(ToQt(target));
        CScopedModalDriver driver(Answers(c.passphrases));
        EXPECT_EQ(ExportKeyPairAfterWarning(nullptr, 0, {}), c.written);
        EXPECT_EQ(runs, static_cast<int>(c.passphrases.size()));
        // Unused answers and file names are cleared, since in the cancelled case they would carry
        // into the next case.
        prompter.answers.clear();
        prompter.fileNames.clear();
        if (!c.written) {
            EXPECT_FALSE(PathExists(target));
            continue;
        }
        const std::string bytes = ReadFileBytes(target);
        // A protected export holds an encrypted PKCS#8 block and a compatible one a plain PKCS#1
        // RSA block, so exactly one marker appears.
        EXPECT_EQ(bytes.find("ENCRYPTED PRIVATE KEY") != std::string::npos, c.isProtected);
        EXPECT_EQ(bytes.find("BEGIN RSA PRIVATE KEY") != std::string::npos, !c.isProtected);
    }
    // The pair in the list keeps its passphrase either way.
    EXPECT_NE(ReadFileBytes(keyFile).find("ENCRYPTED PRIVATE KEY"), std::string::npos);
}

TEST_F(PassphraseDlgTest, AProtectedImportIsCheckedWithItsPassphrase)
{
    // Another pair, protected, in an export file.
    const std::string other = InstallKeyPair(List(), LoadFixtureKey("rsa2048-b.pem").get(), "other");
    ASSERT_TRUE(ChangeKeyPassphrase(List(), 1, "", "theirs").Ok());
    const std::string exported = data.Path("theirs.exp");
    ASSERT_TRUE(ExportKeyPair(List(), 1, exported, false).Ok());
    ASSERT_TRUE(RemoveKeyPair(List(), EntryRef::At(1)).Ok());
    struct Case {
        const char* what;
        std::vector<Answer> answers;
        bool accepted;
        std::vector<int> messages;
    } cases[] = {
        {"cancelled", {{"", true}}, false, {}},
        {"wrong three times", {{"a"}, {"b"}, {"c"}}, false,
         {Str::PassphraseWrong, Str::PassphraseWrong, Str::PassphraseWrong}},
        {"right", {{"theirs"}}, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        runs = 0;
        prompter.messages.clear();
        CImportDialog dialog(nullptr);
        SetText(dialog, 1022, "imported");
        // Field 1037 takes the export file's path; field 1022 the name for the imported pair.
        SetText(dialog, 1037, exported);
        CScopedModalDriver driver(Answers(c.answers));
        Click(dialog, 1);
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted);
        EXPECT_EQ(MessageIds(), c.messages);
        // The passphrase is kept only when the import is accepted and is empty otherwise.
        EXPECT_EQ(dialog.Passphrase(), c.accepted ? "theirs" : "");
        if (c.accepted)
            EXPECT_EQ(dialog.KeyFileName(), other + ".key");
    }
}
