// Creates a key pair and, given an FTP URL, publishes its public key; given
// the public URL too, reads it back to prove correspondents will find it.
// The work runs on a worker thread while every control stays disabled, so the
// window keeps painting its stage texts and progress bar.
#pragma once

#include <string>

#include <QDialog>

class CKeyManagerDlg;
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
    // Ignored while the work runs: it cannot be cancelled halfway.
    void reject() override;

private:
    void TakeFields();
    void EnableControls(bool enable);
    bool RunCreation(std::string& keyFileName);
    void RegisterDestination();
    void SetStage(int textId);
    void SetProgress(int percent);
    void ShowProgress(int stageText, int percent);

    CKeyManagerDlg* m_manager;
    std::string m_ftp;
    std::string m_url;
    std::string m_user;
    std::string m_password;
    bool m_anonymous = false;
    std::string m_name;
    bool m_working = false;

    QLineEdit* m_ftpEdit = nullptr;
    QLineEdit* m_urlEdit = nullptr;
    QLineEdit* m_userEdit = nullptr;
    QLineEdit* m_passwordEdit = nullptr;
    QCheckBox* m_anonymousBox = nullptr;
    QLineEdit* m_nameEdit = nullptr;
    QLabel* m_status = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
};
