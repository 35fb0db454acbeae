// The encrypt and decrypt commands of the main window. Both run to their end
// on the user-interface thread and say nothing on success.
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <sys/stat.h>

#include "app/FileNames.h"
#include "app/PelsundDlg.h"
#include "app/PublicKeyFetch.h"
#include "app/Repository.h"
#include "res/StringTable.h"
#include "ui/Prompter.h"
#include "util/FileUtil.h"

namespace {

std::string LocalPath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

QString DisplayPath(const std::string& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

bool SameFile(const std::string& a, const std::string& b)
{
    struct stat sa {};
    struct stat sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// The proposed name in the folder of the file the command works on: Qt's
// dialogs would otherwise start in the working folder, not where the user
// just was.
QString BesideFile(const std::string& file, const std::string& name)
{
    if (name.empty())
        return {};
    return DisplayPath(JoinPath(FolderOf(file), name));
}

// The first dropped URL that names a local file; "" when there is none.
QString FirstLocalFile(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return {};
    for (const QUrl& url : data->urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            return url.toLocalFile();
    return {};
}

}  // namespace

void CPelsundDlg::OnEncrypt()
{
    const int row = SelectedRow();
    CPelsundRepository* repository = GetRepository();
    if (row < 0 || !repository)
        return;
    const CDestination* destination = repository->GetDestinationList().GetAt(row);
    if (!destination)
        return;

    // The downloaded file is gone before any dialog opens.
    FetchResult fetched = FetchResult::Ok;
    std::unique_ptr<CPublicKey> key = FetchPublicKey(destination->url, fetched);
    if (!key) {
        ShowError(fetched == FetchResult::DownloadFailed ? Str::UrlUnreadable : Str::PublicKeyDownloadFailed);
        return;
    }

    FileDialogSpec open;
    QString source;
    if (!Prompter().RunFileDialog(this, open, source))
        return;

    FileDialogSpec save;
    save.save = true;
    save.filter = LoadString(Str::EncryptedFilter);
    save.defaultSuffix = QStringLiteral("enj");
    save.proposedName = BesideFile(LocalPath(source), ProposeEncryptedName(LocalPath(source)));
    save.confirmOverwrite = true;
    QString target;
    if (!Prompter().RunFileDialog(this, save, target))
        return;

    // Writing the container over its own source would lose the only plain copy.
    const std::string sourcePath = LocalPath(source);
    const std::string targetPath = LocalPath(target);
    if (SameFile(sourcePath, targetPath) || !EncryptFile(sourcePath, targetPath, *key))
        ShowError(Str::EncryptFailed);
}

void CPelsundDlg::OnDecryptCommand()
{
    FileDialogSpec open;
    open.filter = LoadString(Str::EncryptedFilter);
    open.defaultSuffix = QStringLiteral("enj");
    QString path;
    if (Prompter().RunFileDialog(this, open, path))
        DecryptOne(path);
}

void CPelsundDlg::DecryptOne(const QString& containerPath)
{
    m_nFileDlgResult = FileDlgOk;
    m_decryptingPath = LocalPath(containerPath);
    CPelsundRepository* repository = GetRepository();
    bool ok = repository && DecryptFile(m_decryptingPath, *this, repository->GetKeyPairList());
    m_decryptingPath.clear();
    if (!ok && m_nFileDlgResult == FileDlgOk)
        ShowError(Str::DecryptFailed);
}

bool CPelsundDlg::AskSavePath(const std::string& proposedName, std::string& outputPath)
{
    FileDialogSpec save;
    save.save = true;
    save.filter = LoadString(Str::AllFilesFilter);
    save.proposedName = BesideFile(m_decryptingPath, proposedName);
    save.confirmOverwrite = true;
    QString path;
    const bool ok = Prompter().RunFileDialog(this, save, path) && !path.isEmpty();
    m_nFileDlgResult = ok ? FileDlgOk : FileDlgCancel;
    if (ok)
        outputPath = LocalPath(path);
    return ok;
}

void CPelsundDlg::OpenFiles(const std::vector<std::string>& files)
{
    m_waitingFiles.insert(m_waitingFiles.end(), files.begin(), files.end());
    DecryptWaitingFiles();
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
        // until it closes.
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal != this) {
            if (!m_retryScheduled) {
                m_retryScheduled = true;
                QTimer::singleShot(250, this, [this] {
                    m_retryScheduled = false;
                    DecryptWaitingFiles();
                });
            }
            break;
        }
        const std::string path = m_waitingFiles.front();
        m_waitingFiles.pop_front();
        DecryptOne(DisplayPath(path));
    }
    m_openingFiles = false;
}

void CPelsundDlg::dragEnterEvent(QDragEnterEvent* e)
{
    if (!FirstLocalFile(e->mimeData()).isEmpty())
        e->acceptProposedAction();
}

void CPelsundDlg::dropEvent(QDropEvent* e)
{
    const QString path = FirstLocalFile(e->mimeData());
    if (path.isEmpty())
        return;
    e->acceptProposedAction();
    // Let the drag end before the save dialog opens.
    QMetaObject::invokeMethod(this, [this, path] { DecryptOne(path); }, Qt::QueuedConnection);
}
