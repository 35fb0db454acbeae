#include "ui/KeyCreatorDialog.h"

#include <thread>

#include <QCheckBox>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "services/KeyCreation.h"
#include "services/Destinations.h"
#include "services/Repository.h"
#include "services/Settings.h"
#include "config/DestinationList.h"
#include "res/StringTable.h"
#include "ui/DestinationDlg.h"
#include "ui/DialogSupport.h"
#include "ui/KeyManagerDlg.h"
#include "ui/MainWindowLink.h"
#include "ui/PassphraseDlg.h"

CKeyCreatorDialog::CKeyCreatorDialog(CKeyManagerDlg* manager) : QDialog(manager), m_manager(manager)
{
    CTemplateBuilder t(*this, 326, 152, Text(Str::KeyCreatorCaption));
    const FtpLoginFields login = PlaceFtpLoginFields(t, 262);
    m_ftpEdit = login.ftp;
    m_urlEdit = login.url;
    m_userEdit = login.user;
    m_passwordEdit = login.password;
    m_anonymousBox = login.anonymous;
    QLabel* nameLabel = t.Label(Str::LabelName, 7, 81, 44, 8);
    m_nameEdit = t.Edit(1022, 54, 79, 208, 14, nameLabel);
    QLabel* passphraseLabel = t.Label(Str::PassphraseCreateLabel, 7, 99, 62, 8);
    m_passphraseEdit = t.Edit(CPassphraseDlg::kPassphraseId, 72, 97, 72, 14, passphraseLabel);
    QLabel* againLabel = t.Label(Str::PassphraseAgainLabel, 150, 99, 30, 8);
    m_againEdit = t.Edit(CPassphraseDlg::kAgainId, 184, 97, 78, 14, againLabel);
    m_passphraseEdit->setEchoMode(QLineEdit::Password);
    m_againEdit->setEchoMode(QLineEdit::Password);
    m_status = t.Label(Str::KeyCreateReady, 7, 118, 255, 10);
    m_status->setObjectName(QStringLiteral("1024"));
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("1027"));
    m_progress->setTextVisible(false);
    t.Place(*m_progress, 7, 131, 255, 12);
    m_ok = t.DefaultButton(1, "OK", 269, 7, 50, 14);
    m_cancel = t.Button(2, Str::ButtonCancel, 269, 24, 50, 14);
    connect(m_ok, &QPushButton::clicked, this, &CKeyCreatorDialog::OnOK);
    connect(m_cancel, &QPushButton::clicked, this, &CKeyCreatorDialog::reject);

    if (CPelsundRepository* repository = GetRepository()) {
        const CInternetSetting& setting = ReadSettings(*repository);
        m_ftp = setting.ftp;
        m_user = setting.user;
        m_password = setting.password;
        m_anonymous = setting.anonymous != 0;
        m_url = setting.url;
    }
    m_ftpEdit->setText(ToQt(m_ftp));
    m_urlEdit->setText(ToQt(m_url));
    m_userEdit->setText(ToQt(m_user));
    m_passwordEdit->setText(ToQt(m_password));
    m_anonymousBox->setChecked(m_anonymous);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    // The settings fill everything but the name, which the user must give.
    m_nameEdit->setFocus();
}

CKeyCreatorDialog::~CKeyCreatorDialog() = default;

void CKeyCreatorDialog::reject()
{
    if (m_working)
        m_stop = true;
    else
        QDialog::reject();
}

void CKeyCreatorDialog::TakeFields()
{
    m_ftp = ToStd(m_ftpEdit->text());
    m_url = ToStd(m_urlEdit->text());
    m_user = ToStd(m_userEdit->text());
    m_password = ToStd(m_passwordEdit->text());
    m_anonymous = m_anonymousBox->isChecked();
    m_name = ToStd(m_nameEdit->text());
}

void CKeyCreatorDialog::EnableControls(bool enable)
{
    // Cancel stays: it stops the work.
    for (QWidget* control : std::initializer_list<QWidget*>{m_nameEdit, m_ftpEdit, m_userEdit, m_passwordEdit,
                                                            m_anonymousBox, m_urlEdit, m_passphraseEdit,
                                                            m_againEdit, m_ok})
        control->setEnabled(enable);
}

QWidget* CKeyCreatorDialog::FieldControl(KeyCreationField field) const
{
    switch (field) {
    case KeyCreationField::Name: return m_nameEdit;
    case KeyCreationField::FtpUrl: return m_ftpEdit;
    case KeyCreationField::Url: return m_urlEdit;
    case KeyCreationField::User: return m_userEdit;
    case KeyCreationField::Password: return m_passwordEdit;
    case KeyCreationField::None: break;
    }
    return nullptr;
}

void CKeyCreatorDialog::SetStage(int textId)
{
    m_status->setText(Text(textId));
}

void CKeyCreatorDialog::SetProgress(int percent)
{
    m_progress->setValue(percent);
    m_progress->repaint();
}

void CKeyCreatorDialog::OnOK()
{
    if (m_working)
        return;
    TakeFields();
    if (m_name.empty()) {
        ShowText(this, Str::NameRequired, MsgIcon::Error);
        FocusControl(m_nameEdit);
        return;
    }
    // The private key's passphrase, typed twice; none only after the warning.
    if (!TakePassphrase())
        return;
    std::string keyFileName;
    if (!RunCreation(keyFileName))
        return;
    // An entry that cannot be saved took its key file with it; the dialog
    // stays open for another try.
    if (m_manager && !m_manager->AddKeyPairEntry(m_name, keyFileName))
        return;
    RegisterDestination();
    accept();
}

bool CKeyCreatorDialog::TakePassphrase()
{
    if (!CheckNewPassphrase(this, m_passphraseEdit, m_againEdit))
        return false;
    m_passphrase.Wipe();
    m_passphrase.Text().append(ToStd(m_passphraseEdit->text()));
    return true;
}

void CKeyCreatorDialog::RegisterDestination()
{
    CPelsundRepository* repository = GetRepository();
    if (!repository || m_ftp.empty() || m_url.empty() || repository->GetDestinationList().UrlExists(m_url, -1))
        return;
    // Said plainly: the destination is the user himself.
    if (Prompter().ShowMessage(this, ToQt(FormatString(Str::RegisterOwnKeyQuestion, m_url)), MsgIcon::Question,
                               MsgButtons::YesNo) != MsgResult::Yes)
        return;
    CDestinationDlg dialog(this, nullptr, -1, m_url);
    if (RunModal(dialog, this) != QDialog::Accepted)
        return;
    std::unique_ptr<CDestination> destination = dialog.TakeDestination();
    // The key just published is the one to expect at this URL from now on.
    if (IMainWindowLink* mainWindow = MainWindowLink()) {
        mainWindow->AddDestinationAtSelection(*destination, dialog.CheckedKey());
        return;
    }
    const Outcome outcome = AddDestination(*repository, AtIndex(0), *destination, dialog.CheckedKey());
    if (!outcome.Ok())
        ShowText(this, outcome.message, MsgIcon::Error);
}

void CKeyCreatorDialog::ShowProgress(int stageText, int percent)
{
    if (stageText != 0)
        SetStage(stageText);
    SetProgress(percent);
}

// The work runs on a worker thread while this thread keeps painting; every
// input is disabled meanwhile and Cancel only stops the work, so nothing else
// can touch the key pair list or the generator until it ends.
bool CKeyCreatorDialog::RunCreation(std::string& keyFileName)
{
    CPelsundRepository* repository = GetRepository();
    if (!repository)
        return false;
    KeyCreationInput input;
    input.name = m_name;
    input.ftpUrl = m_ftp;
    input.url = m_url;
    input.user = m_user;
    input.password = m_password;
    input.anonymous = m_anonymous;
    input.passphrase = m_passphrase.Text();
    CKeyCreation creation(repository->GetKeyGenerator(), repository->GetKeyPairList());
    creation.SetProgressCallback([this](int stageText, int percent) {
        QMetaObject::invokeMethod(this, [this, stageText, percent] { ShowProgress(stageText, percent); },
                                  Qt::QueuedConnection);
    });
    m_stop = false;
    creation.SetCancelPoll([this] { return m_stop.load(); });

    m_working = true;
    EnableControls(false);
    KeyCreationResult result;
    QEventLoop loop;
    std::thread worker([&] {
        result = creation.Run(input);
        // Queued behind the last progress report, so the bar shows it first.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    OPENSSL_cleanse(input.passphrase.data(), input.passphrase.size());
    EnableControls(true);
    m_working = false;

    if (!result.ok) {
        // The stage shows beside the message, then goes: nothing of the run is left.
        // A host key the user trusts now takes a new run, a new key pair with it.
        if (!result.cancelled && ShowPublishFailure(this, result))
            return RunCreation(keyFileName);
        SetStage(Str::KeyCreateReady);
        SetProgress(0);
        if (QWidget* field = FieldControl(result.focus))
            FocusControl(field);
        return false;
    }
    keyFileName = creation.GetKeyFileName();
    return true;
}
