// The encrypt and decrypt commands of the main window. The download, the
// encryption and the decryption run on a thread of their own while the window
// keeps painting and, when they take a while, shows their progress with a
// Cancel button. Success names the written file; Cancel says nothing.
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include "services/CryptOutcome.h"
#include "services/ArchiveExtract.h"
#include "services/BatchPlan.h"
#include "services/FileNames.h"
#include "services/FolderArchive.h"
#include "services/KeyPins.h"
#include "services/LongTask.h"
#include "app/PelsundDlg.h"
#include "app/SingleInstance.h"
#include "services/OutputRules.h"
#include "services/Recipients.h"
#include "services/Repository.h"
#include "res/StringTable.h"
#include "ui/DestinationDlg.h"
#include "ui/DialogSupport.h"
#include "ui/FileDialogFolder.h"
#include "ui/PassphraseDlg.h"
#include "ui/Prompter.h"
#include "ui/TaskProgressDlg.h"
#include "util/FileUtil.h"

namespace {

// The proposed name in the folder of the file the command works on: Qt's
// dialogs would otherwise start in the working folder, not where the user
// just was.
QString BesideFile(const std::string& file, const std::string& name)
{
    if (name.empty())
        return {};
    return DisplayPath(JoinPath(FolderOf(file), name));
}

// The dropped URLs that name local files, in their order.
std::vector<std::string> LocalFiles(const QMimeData* data)
{
    std::vector<std::string> files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            files.push_back(LocalPath(url.toLocalFile()));
    return files;
}

// The decryption asks for its output path on its worker thread: the question
// goes to the window on the user-interface thread while the worker waits.
class CSaveQuestion : public ISavePathAsker {
public:
    explicit CSaveQuestion(CPelsundDlg& window) : m_window(window) {}
    void SetTask(CLongTask* task) { m_task = task; }
    // The path the user chose, once chosen.
    const std::string& Output() const { return m_output; }

    bool UnlockKeyPair(CKeyPair& pair) override
    {
        bool ok = false;
        AskOnUiThread([&](QWidget*) {
            if (m_task && m_task->CancelRequested())
                return;
            ok = m_window.UnlockKeyPair(pair);
        });
        return ok;
    }

    bool AskSavePath(const std::string& proposedName, std::string& outputPath) override
    {
        bool ok = false;
        AskOnUiThread([&](QWidget*) {
            // Cancel pressed meanwhile: no dialog any more.
            if (m_task && m_task->CancelRequested())
                return;
            ok = m_window.AskSavePath(proposedName, outputPath);
            if (ok)
                m_output = outputPath;
            // The save dialog asked before it let an existing file be chosen.
            if (ok && m_task)
                m_task->Job().replaceExisting = PathExists(outputPath);
        });
        return ok;
    }

private:
    CPelsundDlg& m_window;
    CLongTask* m_task = nullptr;
    std::string m_output;
};

// Shows a failed encryption or decryption with its file and cause. When the
// system refused the output, offers another place: true when the user wants it.
bool ShowCryptFailure(QWidget* owner, const CryptFailureReport& report)
{
    if (!report.outputRefused) {
        Prompter().ShowMessage(owner, ToQt(report.text), MsgIcon::Error, MsgButtons::Ok, ToQt(report.detail));
        return false;
    }
    const std::string text = report.text + "\n\n" + LoadString(Str::SaveElsewhereQuestion);
    return Prompter().ShowMessage(owner, ToQt(text), MsgIcon::Question, MsgButtons::YesNo, ToQt(report.detail)) ==
           MsgResult::Yes;
}

}  // namespace

std::unique_ptr<CPublicKey> CPelsundDlg::DownloadDestinationKey(const std::string& url)
{
    FetchTask fetch = MakeFetchTask(url);
    RunLongTask(this, *fetch.task);
    if (fetch.task->WasCancelled())
        return nullptr;
    if (!fetch.outcome->key) {
        const Outcome failure = FetchFailure(fetch.outcome->result, fetch.outcome->cause);
        if (failure.message == Str::NotPublicKey) {
            // No question here: the command ends, so only what went wrong.
            const std::string text = LoadString(failure.message);
            Prompter().ShowMessage(this, ToQt(text.substr(0, text.find('\n'))), MsgIcon::Error, MsgButtons::Ok,
                                   ToQt(failure.cause));
        } else {
            ShowError(failure.message, failure.cause);
        }
        return nullptr;
    }
    return std::move(fetch.outcome->key);
}


void CPelsundDlg::EncryptOne(const ReadyDestination& ready, const std::string& sourcePath)
{
    CPelsundRepository* repository = GetRepository();
    if (!repository)
        return;
    const std::string& name = ready.destination.name;
    // A folder travels as one container of its ZIP archive.
    const bool folder = IsDirectory(sourcePath);
    const std::string proposed = PlanEncryption({sourcePath}, {name}, "")[0].output;
    // Until it is written, or the user gives up after a place that refused it.
    for (;;) {
        FileDialogSpec save;
        save.save = true;
        save.filter = LoadString(Str::EncryptedFilter);
        save.defaultSuffix = QStringLiteral("enj");
        save.proposedName = DisplayPath(proposed);
        save.confirmOverwrite = true;
        save.title = ToQt(FormatString(Str::EncryptSaveTitle, name));
        QString target;
        if (!ChooseFile(this, save, target))
            return;

        // Not over its own source (the only plain copy), nor over a file of ours.
        // The save dialog asked before it let an existing file be chosen.
        const std::string targetPath = LocalPath(target);
        const Outcome refused = CheckOutput(targetPath, true, sourcePath);
        if (!refused.Ok()) {
            ShowError(Str::EncryptFailed, LoadString(refused.message));
            return;
        }
        const bool replace = PathExists(targetPath);
        auto skipped = std::make_shared<std::vector<std::string>>();
        std::unique_ptr<CLongTask> task = folder
                                              ? MakeEncryptFolderTask(sourcePath, targetPath, ready.key, replace, skipped)
                                              : MakeEncryptTask(sourcePath, targetPath, ready.key, replace);
        RunLongTask(this, *task);
        if (task->Succeeded()) {
            SettleDestinationKey(*repository, ready.destination.url, ready.check);
            ReportDone(true, targetPath, task->Duration());
            if (!skipped->empty()) {
                std::string left;
                for (const std::string& entry : *skipped)
                    left += entry + "\n";
                Prompter().ShowMessage(this, ToQt(FormatString(Str::SkippedLinks, BaseName(sourcePath))),
                                       MsgIcon::Information, MsgButtons::Ok, ToQt(left));
            }
            return;
        }
        if (task->WasCancelled())
            return;
        if (!ShowCryptFailure(this, DescribeEncryptionFailure(sourcePath, task->Job())))
            return;
    }
}

void CPelsundDlg::OnDecryptCommand()
{
    FileDialogSpec open;
    open.filter = LoadString(Str::EncryptedFilter);
    open.defaultSuffix = QStringLiteral("enj");
    open.title = ToQt(LoadString(Str::DecryptOpenTitle));
    QStringList paths;
    if (m_busy || !ChooseFiles(this, open, paths))
        return;
    // One after the other, each with its save dialog.
    for (const QString& path : paths)
        m_waitingFiles.push_back({{LocalPath(path)}, false});
    DecryptWaitingFiles();
}

void CPelsundDlg::DecryptOne(const QString& containerPath)
{
    if (m_busy)
        return;
    CBusyScope busy(m_busy);
    m_nFileDlgResult = FileDlgOk;
    m_decryptingPath = LocalPath(containerPath);
    CPelsundRepository* repository = GetRepository();
    if (!repository) {
        ShowError(Str::DecryptFailed);
        return;
    }
    // Again after an output that could not be written, when the user wants
    // another place: the container is read anew, so nothing half-done carries over.
    for (;;) {
        m_nFileDlgResult = FileDlgOk;
        // A pair made meanwhile by another process (varnholt-cli) can open it too.
        repository->GetKeyPairList().Refresh();
        CSaveQuestion question(*this);
        std::unique_ptr<CLongTask> task = MakeDecryptTask(m_decryptingPath, question, repository->GetKeyPairList());
        question.SetTask(task.get());
        RunLongTask(this, *task);
        if (task->Succeeded()) {
            ReportDone(false, question.Output(), task->Duration());
            OfferExtraction(question.Output());
            break;
        }
        if (task->WasCancelled() || m_nFileDlgResult != FileDlgOk)
            break;
        if (!ShowCryptFailure(this, DescribeDecryptionFailure(m_decryptingPath, task->Job())))
            break;
    }
    m_decryptingPath.clear();
}

bool CPelsundDlg::AcceptDestinationKey(CPelsundRepository& repository, const std::string& name,
                                       const std::string& url, const CPublicKey& key, PinCheck& check)
{
    check = CheckKeyPin(repository, url, key);
    ShowPinsSetAside(repository);
    return AskToTrustKey(this, name, check, KeyUse::Encrypt);
}

void CPelsundDlg::SettleDestinationKey(CPelsundRepository& repository, const std::string& url,
                                       const PinCheck& check)
{
    // The first key seen for the URL, or the new one the user vouched for.
    const Outcome pinned = SettlePin(repository, url, check);
    ShowPinsSetAside(repository);
    if (!pinned.Ok())
        ShowError(pinned.message, pinned.cause);
}

// A pins.conf found damaged on the way was kept aside: say where.
void CPelsundDlg::ShowPinsSetAside(CPelsundRepository& repository)
{
    const std::string aside = repository.GetKeyPinList().TakeSetAside();
    if (!aside.empty())
        Prompter().ShowMessage(this, ToQt(FormatString(Str::PinsSetAside, aside)), MsgIcon::Exclamation,
                               MsgButtons::Ok);
}

bool CPelsundDlg::UnlockKeyPair(CKeyPair& pair)
{
    const auto kept = m_unlockedKeys.find(pair.GetIdentifier());
    if (kept != m_unlockedKeys.end() && pair.UnlockWith(kept->second.get()))
        return true;
    // The dialog names the pair as the list does.
    std::string name = pair.GetIdentifier();
    if (CPelsundRepository* repository = GetRepository()) {
        const CKeyPairList& list = repository->GetKeyPairList();
        for (int i = 0; i < list.GetCount(); ++i)
            if (list.GetAt(i)->file.compare(0, name.size(), name) == 0) {
                name = list.GetAt(i)->name;
                break;
            }
    }
    QWidget* owner = m_pFrontWnd ? m_pFrontWnd.data() : this;
    bool keep = false;
    bool cancelled = false;
    if (!AskToUnlock(owner, pair, name, &keep, &cancelled)) {
        if (cancelled)
            m_nFileDlgResult = FileDlgCancel;
        return false;
    }
    if (keep && EVP_PKEY_up_ref(pair.GetKey()) == 1)
        m_unlockedKeys[pair.GetIdentifier()] = EvpPkeyPtr(pair.GetKey());
    return true;
}

bool CPelsundDlg::AskSavePath(const std::string& proposedName, std::string& outputPath)
{
    FileDialogSpec save;
    save.save = true;
    save.filter = LoadString(Str::AllFilesFilter);
    // The sender chose the stored name: no dotfile, no control characters.
    save.proposedName = BesideFile(m_decryptingPath, SafeOutputName(proposedName));
    save.confirmOverwrite = true;
    save.title = ToQt(FormatString(Str::DecryptSaveTitle, BaseName(m_decryptingPath)));
    QString path;
    // Above the progress dialog when that shows already.
    QWidget* owner = m_pFrontWnd ? m_pFrontWnd.data() : this;
    bool ok = Prompter().RunFileDialog(owner, save, path) && !path.isEmpty();
    if (ok) {
        outputPath = LocalPath(path);
        // Never over the container itself nor over a file of ours; said here,
        // as the decryption then ends without a message of its own.
        const Outcome refused = CheckOutput(outputPath, true, m_decryptingPath);
        if (!refused.Ok()) {
            ShowError(Str::DecryptFailed, LoadString(refused.message));
            ok = false;
        }
    }
    m_nFileDlgResult = ok ? FileDlgOk : FileDlgCancel;
    return ok;
}

void CPelsundDlg::OpenFiles(const std::vector<std::string>& given, bool encrypt)
{
    std::vector<std::string> files = given;
    if (!files.empty() && files[0] == kEncryptRequest) {
        files.erase(files.begin());
        encrypt = true;
    }
    // Containers by their first bytes, whatever their name; the rest
    // together, for one choice of destinations.
    WaitingWork others{{}, true};
    for (const std::string& file : files) {
        if (!encrypt && StartsAsContainer(file))
            m_waitingFiles.push_back({{file}, false});
        else
            others.files.push_back(file);
    }
    if (!others.files.empty())
        m_waitingFiles.push_back(std::move(others));
    DecryptWaitingFiles();
}

void CPelsundDlg::OfferExtraction(const std::string& archive)
{
    if (!IsFolderArchiveName(archive))
        return;
    if (Prompter().ShowMessage(this, ToQt(LoadString(Str::ExtractQuestion)), MsgIcon::Question, MsgButtons::YesNo) !=
        MsgResult::Yes)
        return;
    CBusyScope busy(m_busy);
    auto outcome = std::make_shared<Outcome>();
    auto made = std::make_shared<std::string>();
    // A large archive takes a while: the window keeps painting, with Cancel.
    CLongTask task(TaskKind::Decrypt, archive, [archive, outcome, made](CTaskState& state) {
        bool cancelled = false;
        *outcome = ExtractArchive(archive, "", *made, [&state] { return state.CancelRequested(); }, &cancelled);
        return outcome->Ok();
    });
    RunLongTask(this, task);
    if (task.WasCancelled())
        return;
    if (!outcome->Ok()) {
        Prompter().ShowMessage(this, ToQt(FormatString(outcome->message, archive)), MsgIcon::Error, MsgButtons::Ok,
                               ToQt(outcome->cause));
        return;
    }
    Prompter().ShowMessage(this, ToQt(FormatString(Str::ExtractDone, *made)), MsgIcon::Information, MsgButtons::Ok);
}

void CPelsundDlg::DecryptWaitingFiles()
{
    // The loop below is already running further down the stack.
    if (m_openingFiles)
        return;
    m_openingFiles = true;
    while (!m_waitingFiles.empty()) {
        // A save dialog over another modal window (a key manager, a message,
        // a decryption still at work) would stack on the wrong window: wait
        // until it closes, and until a job without its dialog yet has ended.
        QWidget* modal = QApplication::activeModalWidget();
        if ((modal && modal != this) || m_busy) {
            if (!m_retryScheduled) {
                m_retryScheduled = true;
                QTimer::singleShot(250, this, [this] {
                    m_retryScheduled = false;
                    DecryptWaitingFiles();
                });
            }
            break;
        }
        const WaitingWork work = m_waitingFiles.front();
        m_waitingFiles.pop_front();
        if (work.encrypt)
            EncryptGiven(work.files);
        else
            DecryptOne(DisplayPath(work.files[0]));
    }
    m_openingFiles = false;
}

void CPelsundDlg::dragEnterEvent(QDragEnterEvent* e)
{
    if (!LocalFiles(e->mimeData()).empty())
        e->acceptProposedAction();
}

void CPelsundDlg::dropEvent(QDropEvent* e)
{
    const std::vector<std::string> files = LocalFiles(e->mimeData());
    if (files.empty())
        return;
    e->acceptProposedAction();
    // Each in turn, as files given to the program are; those dropped while a
    // decryption runs wait for it. The drag ends before a save dialog opens.
    QMetaObject::invokeMethod(this, [this, files] { OpenFiles(files); }, Qt::QueuedConnection);
}
