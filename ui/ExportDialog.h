// The save-file dialog of the key exports: its own caption, a filter, a
// default extension, and a question before an existing file is replaced.
#pragma once

#include <string>

#include <QString>

#include "ui/Prompter.h"

class QWidget;

class CExportDialog {
public:
    // filter in the string table's "description|pattern|...||" form.
    CExportDialog(const QString& defaultExtension, const QString& caption, const std::string& filter);

    // True when the user chose a path; it is the front window while it runs.
    bool DoModal(QWidget* owner);
    const QString& GetPathName() const { return m_path; }
    const FileDialogSpec& Spec() const { return m_spec; }

private:
    FileDialogSpec m_spec;
    QString m_path;
};
