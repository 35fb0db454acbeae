// One key pair of the list: its name (editable), creation time and method, the
// export of its public key (.key) and of the whole pair (.exp), and publishing
// its public key again where the internet settings say.
#pragma once

#include <string>

#include <QDialog>

class QLabel;
class QLineEdit;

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
    void accept() override;

private:
    std::string m_name;
    int m_entryIndex;
    QLineEdit* m_nameEdit = nullptr;
    QLabel* m_createdText = nullptr;
    QLabel* m_fingerprintText = nullptr;
};
