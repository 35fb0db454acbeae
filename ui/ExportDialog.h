// The save-file dialog of the key exports: its own caption, a filter, a
// default extension, a proposed name, and a question before an existing file
// is replaced. It starts in the folder the file dialogs start in.
#pragma once

#include <string>

#include <QString>

#include "ui/Prompter.h"

class QWidget;

class CExportDialog {
public:
    // filter in the string table's "description|pattern|...||" form.
    CExportDialog(const QString& defaultExtension, const QString& caption, const std::string& filter);

    // The file name (or path) the dialog proposes.
    void ProposeName(const QString& name) { m_spec.proposedName = name; }
    // True when the user chose a path; it is the front window while it runs.
    bool DoModal(QWidget* owner);
    const QString& GetPathName() const { return m_path; }
    const FileDialogSpec& Spec() const { return m_spec; }

private:
    FileDialogSpec m_spec;
    QString m_path;
};
