// One key pair of the list: its name (editable), creation time and method, the
// export of its public key (.key) and of the whole pair (.exp), and publishing
// its public key again where the internet settings say.
#pragma once

#include <string>

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QWidget;

// Exports the whole key pair of the list entry to a file the user chooses,
// after warning that whoever holds that file can open every file sent to
// the key (Cancel being the default). True when the file was written.
bool ExportKeyPairAfterWarning(QWidget* owner, int entryIndex, const QString& proposedFile);
// Where an export of the pair named name is proposed: the name as a file
// name with extension, in the folder the file dialogs start in.
QString ProposedExportFile(const std::string& name, const std::string& extension);

class CKeyPropertyDialog : public QDialog {
    Q_OBJECT
public:
    CKeyPropertyDialog(QWidget* parent, const std::string& name, int entryIndex);

    // The name as the user left it (taken from the edit box by OK).
    const std::string& Name() const { return m_name; }

public slots:
    void OnExportPublicKey();
    void OnExportKeyPair();
    void OnPublish();
    // Sets, changes or removes the pair's passphrase.
    void OnPassphrase();
    void accept() override;

private:
    // The export's proposed path: the pair's name and extension in the
    // folder the file dialogs start in.
    QString ProposedFile(const std::string& extension) const;

    std::string m_name;
    int m_entryIndex;
    QLineEdit* m_nameEdit = nullptr;
    QLabel* m_createdText = nullptr;
    QLabel* m_fingerprintText = nullptr;
};
