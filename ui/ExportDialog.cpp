/*
 * Builds a save-file spec once in the constructor and runs it through ChooseFile, keeping the
 * chosen path only when the user picked one.
 */
#include "ui/ExportDialog.h"

#include "ui/FileDialogFolder.h"

CExportDialog::CExportDialog(const QString& defaultExtension, const QString& caption, const std::string& filter)
{
    m_spec.save = true;
    m_spec.title = caption;
    m_spec.filter = filter;
    m_spec.defaultSuffix = defaultExtension;
    m_spec.confirmOverwrite = true;
}

bool CExportDialog::DoModal(QWidget* owner)
{
    QString path;
    // On Cancel GetPathName keeps its earlier value.
    if (!ChooseFile(owner, m_spec, path))
        return false;
    m_path = path;
    return true;
}
