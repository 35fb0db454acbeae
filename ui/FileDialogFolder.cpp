/*
 * Keeps one folder for the whole process, set from each chosen path and read by StartFolder.
 * ChooseFile and ChooseFiles fill an empty spec folder from it, run the prompter, and update it
 * only when a non-empty choice comes back.
 */
#include "ui/FileDialogFolder.h"

#include <QDir>
#include <QFileInfo>

namespace {
QString g_lastFolder;
}  // namespace

QString StartFolder()
{
    // A remembered folder that no longer exists falls back to the home folder.
    if (!g_lastFolder.isEmpty() && QFileInfo(g_lastFolder).isDir())
        return g_lastFolder;
    return QDir::homePath();
}

void RememberFolderOf(const QString& chosenPath)
{
    if (!chosenPath.isEmpty())
        g_lastFolder = QFileInfo(chosenPath).absolutePath();
}

void ForgetStartFolder()
{
    g_lastFolder.clear();
}

bool ChooseFile(QWidget* owner, FileDialogSpec spec, QString& path)
{
    if (spec.folder.isEmpty())
        spec.folder = StartFolder();
    if (!Prompter().RunFileDialog(owner, spec, path) || path.isEmpty())
        return false;
    RememberFolderOf(path);
    return true;
}

bool ChooseFiles(QWidget* owner, FileDialogSpec spec, QStringList& paths)
{
    if (spec.folder.isEmpty())
        spec.folder = StartFolder();
    spec.several = true;
    if (!Prompter().RunFilesDialog(owner, spec, paths) || paths.isEmpty())
        return false;
    // Only the first chosen file's folder is remembered.
    RememberFolderOf(paths.first());
    return true;
}
