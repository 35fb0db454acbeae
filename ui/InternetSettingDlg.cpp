#include "ui/InternetSettingDlg.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "services/Repository.h"
#include "res/StringTable.h"
#include "ui/DialogSupport.h"
#include "services/Settings.h"

CInternetSettingDlg::CInternetSettingDlg(QWidget* parent) : QDialog(parent)
{
    CTemplateBuilder t(*this, 322, 95, Text(Str::InternetCaption));
    // The same labels in the same order as the key creator's publishing
    // fields, so the two read as one form.
    const FtpLoginFields login = PlaceFtpLoginFields(t, 257);
    m_ftpEdit = login.ftp;
    m_urlEdit = login.url;
    m_userEdit = login.user;
    m_passwordEdit = login.password;
    m_anonymousBox = login.anonymous;
    QPushButton* ok = t.DefaultButton(1, "OK", 265, 7, 50, 14);
    QPushButton* cancel = t.Button(2, Str::ButtonCancel, 265, 24, 50, 14);
    connect(ok, &QPushButton::clicked, this, &CInternetSettingDlg::OnOK);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // Where the password is kept: the keyring, or the file for want of one.
    m_placeLabel = t.Label("", 7, 82, 308, 8);
    m_placeLabel->setObjectName(QStringLiteral("1580"));
    if (CPelsundRepository* repository = GetRepository()) {
        const CInternetSetting& setting = ReadSettings(*repository);
        m_passwordUnknown = setting.GetPasswordPlace() == PasswordPlace::KeyringUnreachable;
        m_placeLabel->setText(Text(PasswordPlaceText(setting)));
        m_ftp = setting.ftp;
        m_user = setting.user;
        m_password = setting.password;
        m_anonymous = setting.anonymous;
        m_url = setting.url;
    }
    m_ftpEdit->setText(ToQt(m_ftp));
    m_userEdit->setText(ToQt(m_user));
    m_passwordEdit->setText(ToQt(m_password));
    m_anonymousBox->setChecked(m_anonymous != 0);
    m_urlEdit->setText(ToQt(m_url));
    m_ftpEdit->setFocus();
}

void CInternetSettingDlg::OnOK()
{
    m_ftp = ToStd(m_ftpEdit->text());
    m_user = ToStd(m_userEdit->text());
    m_password = ToStd(m_passwordEdit->text());
    m_anonymous = m_anonymousBox->isChecked() ? 1 : 0;
    m_url = ToStd(m_urlEdit->text());

    CPelsundRepository* repository = GetRepository();
    if (!repository)
        return;
    // A password in a keyring out of reach, left empty here, stays where it is.
    std::optional<std::string> password = m_password;
    if (m_passwordUnknown && m_password.empty())
        password.reset();
    const Outcome outcome = SaveSettings(*repository, {m_ftp, m_user, password, m_anonymous, m_url});
    if (!outcome.Ok()) {
        ShowText(this, outcome.message, MsgIcon::Error);
        if (outcome.field != 0)
            FocusControl(outcome.field == kSettingsFtp ? m_ftpEdit : m_urlEdit);
        return;
    }
    accept();
}
