#include "ui/DestinationDlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>

#include "services/LongTask.h"
#include "services/Destinations.h"
#include "services/Repository.h"
#include "config/DestinationList.h"
#include "config/KeyPinList.h"
#include "crypto/Fingerprint.h"
#include "res/StringTable.h"
#include "ui/DialogSupport.h"
#include "ui/TaskProgressDlg.h"


CDestinationDlg::CDestinationDlg(QWidget* parent, std::unique_ptr<CDestination> destination, int index,
                                 const std::string& presetUrl)
    : QDialog(parent), m_destination(std::move(destination)), m_index(index)
{
    CTemplateBuilder t(*this, 259, 91, Text(Str::DestinationCaption));
    QLabel* nameLabel = t.Label(Str::LabelName, 7, 9, 27, 8);
    m_nameEdit = t.Edit(1022, 38, 7, 214, 14, nameLabel);
    QLabel* urlLabel = t.Label("URL(&U)", 7, 30, 24, 8);
    m_urlEdit = t.Edit(1019, 38, 28, 214, 14, urlLabel);
    // Two lines of eight groups, selectable so it can be copied.
    t.Label(Str::LabelFingerprint, 7, 49, 27, 8);
    m_fingerprint = t.Label("", 38, 49, 214, 17);
    m_fingerprint->setObjectName(QStringLiteral("1090"));
    m_fingerprint->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_fingerprint->setFocusPolicy(Qt::StrongFocus);
    QPushButton* ok = t.DefaultButton(1, "OK", 74, 70, 50, 14);
    QPushButton* cancel = t.Button(2, Str::ButtonCancel, 135, 70, 50, 14);
    connect(ok, &QPushButton::clicked, this, &CDestinationDlg::OnOK);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    if (m_destination) {
        setWindowTitle(Text(Str::DestModifyCaption));
    } else {
        m_destination = std::make_unique<CDestination>();
        setWindowTitle(Text(Str::DestNewCaption));
        if (!presetUrl.empty()) {
            m_destination->url = presetUrl;
            m_urlEdit->setReadOnly(true);
            // Grey like any read-only edit box, so nobody tries to type there.
            QPalette palette = m_urlEdit->palette();
            palette.setColor(QPalette::Base, palette.color(QPalette::Window));
            m_urlEdit->setPalette(palette);
        }
    }
    m_name = m_destination->name;
    m_url = m_destination->url;
    m_nameEdit->setText(ToQt(m_name));
    m_urlEdit->setText(ToQt(m_url));
    // The key pinned for the URL, until the key is read again at OK.
    if (CPelsundRepository* repository = GetRepository()) {
        CKeyPinList& pins = repository->GetKeyPinList();
        pins.Refresh();
        if (const CKeyPin* pin = m_url.empty() ? nullptr : pins.FindPin(m_url))
            ShowFingerprint(GroupFingerprint(pin->FingerprintDigits()));
    }
    m_nameEdit->setFocus();
}

void CDestinationDlg::ShowFingerprint(const std::string& fingerprint)
{
    m_fingerprint->setText(ToQt(GroupFingerprint(CompactFingerprint(fingerprint), 8)));
}

CDestinationDlg::~CDestinationDlg() = default;

std::unique_ptr<CDestination> CDestinationDlg::TakeDestination()
{
    return std::move(m_destination);
}

void CDestinationDlg::OnOK()
{
    m_name = ToStd(m_nameEdit->text());
    m_url = ToStd(m_urlEdit->text());
    m_destination->name = m_name;
    m_destination->url = m_url;
    m_checked = {};
    if (CheckFields() && CheckPublicKey())
        accept();
}

bool CDestinationDlg::CheckFields()
{
    CPelsundRepository* repository = GetRepository();
    if (!repository)
        return false;
    const Outcome checked = CheckDestination(repository->GetDestinationList(), *m_destination, m_index);
    if (!checked.Ok()) {
        ShowText(this, checked.message, MsgIcon::Error);
        FocusControl(checked.field == kDestinationName ? m_nameEdit : m_urlEdit);
        return false;
    }
    return true;
}

// The downloaded file is gone again before any question is asked. The
// download runs off this thread; after Cancel the dialog stays open, as
// after No.
bool CDestinationDlg::CheckPublicKey()
{
    FetchTask fetch = MakeFetchTask(m_destination->url);
    RunLongTask(this, *fetch.task);
    if (fetch.task->WasCancelled()) {
        FocusControl(m_urlEdit);
        return false;
    }
    const FetchResult result = fetch.outcome->result;
    if (result == FetchResult::Ok && fetch.outcome->key) {
        CPelsundRepository* repository = GetRepository();
        if (!repository)
            return false;
        const PinCheck check = CheckKeyPin(*repository, m_destination->url, *fetch.outcome->key);
        ShowFingerprint(check.fingerprint);
        // A key other than the one pinned for the URL is taken only when the
        // user says the correspondent really made a new one.
        if (NeedsVouching(check) &&
            Prompter().ShowMessage(this, ToQt(KeyChangedQuestion(m_destination->name, check)),
                                   MsgIcon::Exclamation, MsgButtons::YesCancel, ToQt(KeyChangedDetail(check))) !=
                MsgResult::Yes) {
            FocusControl(m_urlEdit);
            return false;
        }
        m_checked = {check.identifier, check.fingerprint};
        return true;
    }
    int question = result == FetchResult::DownloadFailed ? Str::UrlUnreadable : Str::NotPublicKey;
    if (Prompter().ShowMessage(this, Text(question), MsgIcon::Question, MsgButtons::YesNo,
                               ToQt(fetch.outcome->cause)) ==
        MsgResult::Yes)
        return true;
    FocusControl(m_urlEdit);
    return false;
}
