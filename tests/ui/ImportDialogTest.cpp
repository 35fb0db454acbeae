/*
 * Tests the key-pair import dialog. SetUp writes a real export file, built from a fixture key
 * under a fresh identifier, and a text file that is not an export. The tests accept a good file,
 * refuse an empty name or a file that is not an export, and refuse a pair already listed. They
 * also check that Browse fills in the file path from the scripted file dialog. Refusals are
 * checked by message number, icon, focus and the dialog staying open.
 */
#include <QDialog>

#include "tests/crypto/TestKeys.h"
#include "tests/ui/DialogTestSupport.h"
#include "ui/DialogSupport.h"
#include "ui/ImportDialog.h"

namespace {

class ImportDialogTest : public DialogTest {
protected:
    void SetUp() override
    {
        // pair.exp holds the fixture key under identifier. text.exp is the file that is not an
        // export.
        key = LoadFixtureKey("rsa2048-a.pem");
        identifier = FreshIdentifier();
        exportFile = data.Path("pair.exp");
        WriteFileBytes(exportFile, KeyPairFileBytes(key.get(), identifier));
        WriteFileBytes(data.Path("text.exp"), "not a key pair\n");
    }

    EvpPkeyPtr key;
    std::string identifier;
    std::string exportFile;
};

// Once accepted, the dialog reports the typed name, the chosen file and the key-file name
// identifier + ".key".
TEST_F(ImportDialogTest, AcceptsAKeyPairExportFileAndNamesItsKeyFile)
{
    CImportDialog dialog(nullptr);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("鍵ペアをインポート"));
    SetText(dialog, 1022, "from home");
    SetText(dialog, 1037, exportFile);
    Click(dialog, 1);
    EXPECT_TRUE(prompter.messages.empty());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Name(), "from home");
    EXPECT_EQ(dialog.File(), exportFile);
    EXPECT_EQ(dialog.KeyFileName(), identifier + ".key");
}

struct ImportCase {
    const char* name;
    const char* file;  // below the scratch folder; "" stays empty
    int message;
    const char* focus;
};

// gtest uses this to print parameters. For example, {"", "pair.exp", NameRequired, ...} prints the
// message number, then "_empty_pair_exp".
void PrintTo(const ImportCase& c, std::ostream* out)
{
    std::ostream& os = *out;
    os << c.message << "_" << Slug(c.name) << "_" << Slug(c.file);
}

class ImportCheckTest : public ImportDialogTest, public ::testing::WithParamInterface<ImportCase> {};

// An empty name is refused even with a valid file, and a non-export file is refused even with a
// name. Focus lands on the field to correct.
TEST_P(ImportCheckTest, RefusesWithTheExclamationIconAndFocus)
{
    const ImportCase& c = GetParam();
    CImportDialog dialog(nullptr);
    ShowActive(dialog);
    SetText(dialog, 1022, c.name);
    // An empty c.file stays an empty path instead of becoming the scratch folder itself.
    SetText(dialog, 1037, *c.file ? data.Path(c.file) : "");
    Click(dialog, 1);
    EXPECT_EQ(MessageIds(), std::vector<int>{c.message});
    EXPECT_EQ(prompter.messages[0].icon, MsgIcon::Exclamation);
    EXPECT_EQ(FocusId(dialog), c.focus);
    EXPECT_TRUE(dialog.isVisible());
}

INSTANTIATE_TEST_SUITE_P(Checks, ImportCheckTest,
                         ::testing::Values(ImportCase{"", "pair.exp", Str::NameRequired, "1022"},
                                           ImportCase{"n", "text.exp", Str::NotKeyPairExport, "1037"}));

// The pair in the file is already listed under "mine", so "another name" is refused too.
TEST_F(ImportDialogTest, AKeyPairAlreadyListedIsRefusedUnderANewNameToo)
{
    InstallKeyPair(Repo().GetKeyPairList(), key.get(), "mine", identifier);
    CImportDialog dialog(nullptr);
    SetText(dialog, 1022, "another name");
    SetText(dialog, 1037, exportFile);
    Click(dialog, 1);
    EXPECT_EQ(MessageIds(), std::vector<int>{Str::KeyPairExists});
    EXPECT_NE(dialog.result(), QDialog::Accepted);
}

// Browse opens an open-file dialog for ".exp" that starts from the typed path. The chosen file
// replaces that path, and the typed name stays. An empty answer from the file dialog counts as
// cancel and leaves the path unchanged.
TEST_F(ImportDialogTest, BrowseReplacesTheTypedFileAndKeepsTheName)
{
    CImportDialog dialog(nullptr);
    SetText(dialog, 1022, "typed name");
    SetText(dialog, 1037, "/typed/path.exp");
    prompter.SetNextFileName(QString::fromStdString(exportFile));
    Click(dialog, 1038);
    ASSERT_EQ(prompter.fileDialogs.size(), 1u);
    const FileDialogSpec& spec = prompter.fileDialogs[0];
    EXPECT_FALSE(spec.save);
    EXPECT_EQ(spec.defaultSuffix, "exp");
    EXPECT_EQ(spec.filter, LoadString(Str::KeyPairExportFilter));
    EXPECT_EQ(spec.proposedName, "/typed/path.exp");
    EXPECT_EQ(GetText(dialog, 1037), exportFile);
    EXPECT_EQ(GetText(dialog, 1022), "typed name");

    prompter.SetNextFileName("");
    Click(dialog, 1038);
    EXPECT_EQ(GetText(dialog, 1037), exportFile) << "a cancelled browse changes nothing";
}

}  // namespace
