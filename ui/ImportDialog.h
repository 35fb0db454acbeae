// The dialog in which the user picks a key pair export file and names it; it
// checks the file before the key manager copies it into the keys folder.
#pragma once

#include <string>

#include <QDialog>

#include "crypto/Passphrase.h"

class QLineEdit;

class CImportDialog : public QDialog {
    Q_OBJECT
public:
    explicit CImportDialog(QWidget* parent);

    const std::string& Name() const { return m_name; }
    const std::string& File() const { return m_file; }
    // Identifier of the chosen pair + ".key"; set by a successful OK.
    const std::string& KeyFileName() const { return m_keyFileName; }
    // The passphrase that opened a protected pair; "" for one without.
    const std::string& Passphrase() const { return m_passphrase.Text(); }

public slots:
    void OnBrowse();
    void OnOK();

private:
    void TakeFields();
    void Refuse(int message, QLineEdit* control);

    std::string m_name;
    std::string m_file;
    std::string m_keyFileName;
    CPassphrase m_passphrase;
    QLineEdit* m_nameEdit = nullptr;
    QLineEdit* m_fileEdit = nullptr;
};
