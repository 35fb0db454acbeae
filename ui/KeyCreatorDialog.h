// Creates a key pair and, given an FTP URL, publishes its public key; given
// the public URL too, reads it back to prove correspondents will find it.
// The work runs on a worker thread while every input stays disabled, so the
// window keeps painting its stage texts and progress bar; キャンセル stops it
// (an upload or a read-back at once, a key generation when it ends).
#pragma once

#include <atomic>
#include <string>

#include <QDialog>

#include "crypto/Passphrase.h"

class CKeyManagerDlg;
enum class KeyCreationField;
class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

class CKeyCreatorDialog : public QDialog {
    Q_OBJECT
public:
    // The key manager receives the new entry.
    explicit CKeyCreatorDialog(CKeyManagerDlg* manager);
    ~CKeyCreatorDialog() override;

    bool IsWorking() const { return m_working; }

public slots:
    void OnOK();
    // While the work runs: stops it, and the dialog stays open.
    void reject() override;

private:
    void TakeFields();
    // The passphrase typed twice; false after saying what is wrong with it.
    bool TakePassphrase();
    void EnableControls(bool enable);
    bool RunCreation(std::string& keyFileName);
    void RegisterDestination();
    void SetStage(int textId);
    void SetProgress(int percent);
    void ShowProgress(int stageText, int percent);
    QWidget* FieldControl(KeyCreationField field) const;

    CKeyManagerDlg* m_manager;
    std::string m_ftp;
    std::string m_url;
    std::string m_user;
    std::string m_password;
    bool m_anonymous = false;
    std::string m_name;
    CPassphrase m_passphrase;
    bool m_working = false;
    std::atomic<bool> m_stop{false};

    QLineEdit* m_ftpEdit = nullptr;
    QLineEdit* m_urlEdit = nullptr;
    QLineEdit* m_userEdit = nullptr;
    QLineEdit* m_passwordEdit = nullptr;
    QCheckBox* m_anonymousBox = nullptr;
    QLineEdit* m_nameEdit = nullptr;
    QLineEdit* m_passphraseEdit = nullptr;
    QLineEdit* m_againEdit = nullptr;
    QLabel* m_status = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
};
