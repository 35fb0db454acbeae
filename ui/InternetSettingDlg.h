// The dialog in which the user edits his publishing defaults (inet.conf).
#pragma once

#include <string>

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;

class CInternetSettingDlg : public QDialog {
    Q_OBJECT
public:
    explicit CInternetSettingDlg(QWidget* parent);

public slots:
    // Checks both locations, assigns all five values to the store and saves it.
    void OnOK();

private:
    std::string m_ftp;
    std::string m_user;
    std::string m_password;
    int m_anonymous = 0;
    std::string m_url;
    QLineEdit* m_ftpEdit = nullptr;
    QLineEdit* m_userEdit = nullptr;
    QLineEdit* m_passwordEdit = nullptr;
    QCheckBox* m_anonymousBox = nullptr;
    QLineEdit* m_urlEdit = nullptr;
    QLabel* m_placeLabel = nullptr;
    // The password lives in a keyring this run cannot reach.
    bool m_passwordUnknown = false;
};
