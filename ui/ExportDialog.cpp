#include "ui/ExportDialog.h"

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
    if (!Prompter().RunFileDialog(owner, m_spec, path) || path.isEmpty())
        return false;
    m_path = path;
    return true;
}
