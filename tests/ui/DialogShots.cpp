// ui_dialog_shots OUTDIR: builds every dialog with sample data in a scratch
// data folder, shows it and saves a picture of it (OUTDIR/dialog-*.png), so
// the layout can be looked at with the fonts of this machine.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>

#include "services/LongTask.h"
#include "services/Repository.h"
#include "config/DestinationList.h"
#include "crypto/KeyGenerator.h"
#include "res/StringTable.h"
#include "ui/DestinationChooser.h"
#include "ui/DestinationDlg.h"
#include "ui/ImportDialog.h"
#include "ui/InternetSettingDlg.h"
#include "ui/KeyCreatorDialog.h"
#include "ui/KeyManagerDlg.h"
#include "ui/KeyPropertyDialog.h"
#include "ui/PassphraseDlg.h"
#include "ui/TaskProgressDlg.h"
#include "util/FileUtil.h"
#include "util/FolderPaths.h"

namespace {

// Shows the dialog and runs pending events so it is laid out and painted before grab() copies its
// pixels. The picture goes to folder/dialog-<name>.png, a "wrote" or "FAILED" line is printed, and
// the dialog is hidden again. The return value is whether the PNG was saved.
bool Shoot(QDialog& dialog, const QString& folder, const char* name)
{
    dialog.show();
    QApplication::processEvents();
    const QString path = folder + "/dialog-" + name + ".png";
    const bool ok = dialog.grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", path.toUtf8().constData());
    dialog.hide();
    return ok;
}

// Controls are found by object name, which is the control's number as text. When no line edit has
// that name, nothing is typed and the picture shows the dialog's own text.
void SetEdit(QDialog& dialog, const char* id, const char* text)
{
    if (auto* edit = dialog.findChild<QLineEdit*>(id))
        edit->setText(QString::fromUtf8(text));
}

// A pair made and saved the way the key creator does it.
bool AddSampleKeyPair(CPelsundRepository& repository, const std::string& name)
{
    // Mirrors the key creator's steps: generate with the repository's generator, write the pair to
    // its own key-file path, then list it under the given name with the file name identifier +
    // ".key". It returns false at the first step that fails.
    CKeyGenerator& generator = repository.GetKeyGenerator();
    if (!generator.Generate())
        return false;
    CKeyPair* pair = generator.GetKeyPair();
    if (!pair->SaveToFile(pair->GetKeyFilePath()))
        return false;
    return repository.GetKeyPairList().Insert(
        -1, std::make_unique<CKeyPairOfConf>(name, pair->GetIdentifier() + ".key"));
}

}  // namespace

int main(int argc, char** argv)
{
    // Exit codes: 2 for wrong usage, 1 when setup fails or any picture could not be saved, 0
    // otherwise.
    if (argc != 2) {
        std::fprintf(stderr, "usage: ui_dialog_shots OUTDIR\n");
        return 2;
    }
    QApplication app(argc, argv);
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    if (!EnsureFolder(outDir.toStdString()))
        return 1;

    // mkdtemp rewrites the XXXXXX in place, so the pattern has to be a writable array. It returns
    // null on failure, and that is checked before anything is made inside it.
    char pattern[] = "/tmp/varnholt-shots-XXXXXX";
    const char* scratch = mkdtemp(pattern);
    DataFolders folders;
    // The data tree is built under scratch/data and installed with SetFolderPaths before
    // GetRepository is first called, so the sample settings, keys and destinations go there.
    if (!scratch || !PrepareDataFolders(std::string(scratch) + "/data", folders))
        return 1;
    SetFolderPaths(folders);
    // Small keys keep the three sample key generations short.
    SetKeyBitsForTesting(1024);
    CPelsundRepository* repository = GetRepository();
    if (!repository)
        return 1;
    // These sample values fill the dialogs that start from the internet settings, such as the
    // internet-setting dialog and the key creator.
    CInternetSetting& setting = repository->GetInternetSetting();
    setting.ftp = "ftp://ftp.example.jp/public_html/keys/yamada.key";
    setting.user = "yamada";
    setting.SetPassword("password");
    setting.url = "https://www.example.jp/~yamada/keys/yamada.key";
    // && stops at the first pair that cannot be made. Every Shoot call below comes before "&& ok",
    // so later pictures are still taken after an earlier failure.
    bool ok = AddSampleKeyPair(*repository, "山田太郎の鍵") && AddSampleKeyPair(*repository, "会社用 2024") &&
              AddSampleKeyPair(*repository, "テスト用の鍵ペア");
    repository->GetDestinationList().Insert(-1, std::make_unique<CDestination>("佐藤花子", "https://example.com/sato.key"));

    {
        // A new-entry dialog with a typed name (1022) and URL (1019). The next two pictures show
        // an existing destination at index 0, then a new entry handed the sample settings' URL as
        // its fourth argument.
        CDestinationDlg dialog(nullptr, nullptr, -1);
        SetEdit(dialog, "1022", "鈴木一郎");
        SetEdit(dialog, "1019", "http://www.example.com/suzuki/public.key");
        ok = Shoot(dialog, outDir, "destination-new") && ok;
    }
    {
        CDestinationDlg dialog(nullptr, std::make_unique<CDestination>("佐藤花子", "https://example.com/sato.key"), 0);
        ok = Shoot(dialog, outDir, "destination-modify") && ok;
    }
    {
        CDestinationDlg dialog(nullptr, nullptr, -1, setting.url);
        ok = Shoot(dialog, outDir, "destination-preset") && ok;
    }
    {
        // Two of the four lines are ticked so the picture shows the checked state.
        CDestinationChooser dialog(nullptr, {"佐藤花子", "鈴木一郎", "大阪支店 経理", "山田太郎 (自分あて)"}, 3);
        dialog.List()->item(0)->setCheckState(Qt::Checked);
        dialog.List()->item(2)->setCheckState(Qt::Checked);
        ok = Shoot(dialog, outDir, "destination-chooser") && ok;
    }
    {
        CInternetSettingDlg dialog(nullptr);
        ok = Shoot(dialog, outDir, "internet-setting") && ok;
    }
    {
        // The creator is made as a child of the manager, as the manager itself does it. It is shot
        // twice: idle, then with its status label (1024) and bar (1027) set by hand to a run
        // halfway through.
        CKeyManagerDlg manager(nullptr);
        ok = Shoot(manager, outDir, "key-manager") && ok;
        CKeyCreatorDialog creator(&manager);
        SetEdit(creator, "1022", "新しい鍵");
        ok = Shoot(creator, outDir, "key-creator") && ok;
        // As it looks halfway through a run.
        creator.findChild<QLabel*>("1024")->setText(QString::fromStdString(LoadString(Str::StageFtpSend)));
        creator.findChild<QProgressBar*>("1027")->setValue(50);
        ok = Shoot(creator, outDir, "key-creator-working") && ok;
    }
    {
        CKeyPropertyDialog dialog(nullptr, "山田太郎の鍵", 0);
        ok = Shoot(dialog, outDir, "key-property") && ok;
    }
    {
        CPassphraseDlg dialog(nullptr, CPassphraseDlg::Mode::Open, "山田太郎の鍵");
        ok = Shoot(dialog, outDir, "passphrase-open") && ok;
    }
    {
        CPassphraseDlg dialog(nullptr, CPassphraseDlg::Mode::Change);
        ok = Shoot(dialog, outDir, "passphrase-change") && ok;
    }
    {
        CImportDialog dialog(nullptr);
        SetEdit(dialog, "1022", "自宅の鍵");
        SetEdit(dialog, "1037", "/home/yamada/ドキュメント/自宅の鍵.exp");
        ok = Shoot(dialog, outDir, "import") && ok;
    }
    {
        // The task's job is never started. progress() only places a mark on it, so the progress
        // dialog is drawn with a partly filled bar and the long file name.
        CLongTask task(TaskKind::Decrypt, "/home/yamada/受信/2026年度 営業報告書.enj", [](CTaskState&) { return true; });
        task.Job().progress(123456789, 324721766);
        CTaskProgressDlg dialog(nullptr, task);
        ok = Shoot(dialog, outDir, "progress") && ok;
    }

    // The repository is destroyed while the folder paths it was made with are still set. Only then
    // are the paths cleared and the scratch tree removed.
    DestroyRepository();
    SetFolderPaths(DataFolders{});
    DeleteFolderTree(scratch);
    return ok ? 0 : 1;
}
