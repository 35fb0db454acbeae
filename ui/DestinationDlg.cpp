/*
 * Edits one destination, which the dialog owns until TakeDestination moves it out. The constructor
 * fills the fields from the given destination, or from a fresh one whose URL may be fixed in
 * advance. The fingerprint line shows the key recorded for that URL. OnOK copies the edits into
 * the destination, then runs CheckFields against the destination list and only then
 * CheckPublicKey. CheckPublicKey downloads the key, compares it with the recorded pin and asks the
 * user. m_checked is reset on every OK and set only when a downloaded key has been accepted.
 * AskToTrustKey is the shared question that other callers may use with another KeyUse.
 */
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
    CTemplateBuilder t(*this, 259, 102, Text(Str::DestinationCaption));
    QLabel* nameLabel = t.Label(Str::LabelName, 7, 9, 27, 8);
    m_nameEdit = t.Edit(1022, 38, 7, 214, 14, nameLabel);
    QLabel* urlLabel = t.Label("URL(&U)", 7, 30, 24, 8);
    m_urlEdit = t.Edit(1019, 38, 28, 214, 14, urlLabel);
    // Which key the fingerprint below is of: the recorded one or the served one.
    m_fingerprintCaption = t.Label(Str::LabelFingerprint, 7, 48, 245, 8);
    m_fingerprintCaption->setObjectName(QStringLiteral("1091"));
    // Two lines of eight groups, selectable so it can be copied.
    m_fingerprint = t.Label("", 38, 59, 214, 17);
    m_fingerprint->setObjectName(QStringLiteral("1090"));
    m_fingerprint->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_fingerprint->setFocusPolicy(Qt::StrongFocus);
    QPushButton* ok = t.DefaultButton(1, "OK", 74, 81, 50, 14);
    QPushButton* cancel = t.Button(2, Str::ButtonCancel, 135, 81, 50, 14);
    connect(ok, &QPushButton::clicked, this, &CDestinationDlg::OnOK);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    if (m_destination) {
        setWindowTitle(Text(Str::DestModifyCaption));
    } else {
        // From here on m_destination is never null until TakeDestination, which every later step
        // relies on.
        m_destination = std::make_unique<CDestination>();
        setWindowTitle(Text(Str::DestNewCaption));
        if (!presetUrl.empty()) {
            m_destination->url = presetUrl;
            m_presetUrl = true;
            // A preset URL only locks the edit box; OnOK still reads it back from the box.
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
    // An empty URL, as in a new destination without a preset, shows the plain caption and no
    // fingerprint.
    ShowRecordedKey(m_url);
    m_nameEdit->setFocus();
}

void CDestinationDlg::ShowRecordedKey(const std::string& url)
{
    const CKeyPin* pin = nullptr;
    // Without a repository, or with an empty URL, pin stays null.
    if (CPelsundRepository* repository = GetRepository(); repository && !url.empty()) {
        CKeyPinList& pins = repository->GetKeyPinList();
        pins.Refresh();
        pin = pins.FindPin(url);
    }
    // Three cases: a recorded pin shows its fingerprint; an empty URL shows the neutral caption;
    // any other URL says that no key is recorded.
    const int caption = pin ? Str::DestKeyRecorded : url.empty() ? Str::LabelFingerprint : Str::DestKeyNoneRecorded;
    m_fingerprintCaption->setText(Text(caption));
    m_fingerprint->setText(pin ? ToQt(GroupFingerprint(pin->FingerprintDigits(), 8)) : QString());
}

void CDestinationDlg::ShowServedKey(const std::string& fingerprint)
{
    m_fingerprintCaption->setText(Text(Str::DestKeyServed));
    // The served fingerprint is compacted before grouping, so it reads in the same layout as a
    // recorded one.
    m_fingerprint->setText(ToQt(GroupFingerprint(CompactFingerprint(fingerprint), 8)));
}

CDestinationDlg::~CDestinationDlg() = default;

std::unique_ptr<CDestination> CDestinationDlg::TakeDestination()
{
    // Leaves m_destination null, so OnOK and the checks must not run after this.
    return std::move(m_destination);
}

void CDestinationDlg::OnOK()
{
    m_name = ToStd(m_nameEdit->text());
    m_url = ToStd(m_urlEdit->text());
    // The edits go into the destination before any check, so CheckDestination sees them, and the
    // caller gets them even after Cancel.
    m_destination->name = m_name;
    m_destination->url = m_url;
    // Reset on each attempt, so an earlier confirmed key never outlives a later change or
    // override.
    m_checked = {};
    // Short-circuit order: an invalid name or URL is reported without starting any download.
    if (CheckFields() && CheckPublicKey())
        accept();
}

bool CDestinationDlg::CheckFields()
{
    CPelsundRepository* repository = GetRepository();
    // No repository fails without a message, and the dialog stays open.
    if (!repository)
        return false;
    const Outcome checked = CheckDestination(repository->GetDestinationList(), *m_destination, m_index);
    if (!checked.Ok()) {
        ShowText(this, checked.message, MsgIcon::Error);
        // Any field other than the name puts focus on the URL box, with its text selected.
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
    // A successful download with no key falls through to the not-a-public-key question below.
    if (result == FetchResult::Ok && fetch.outcome->key) {
        CPelsundRepository* repository = GetRepository();
        if (!repository)
            return false;
        const PinCheck check = CheckKeyPin(*repository, m_destination->url, *fetch.outcome->key);
        // Shown before the question, so the user can compare this fingerprint while deciding.
        ShowServedKey(check.fingerprint);
        // The key creator's own key, just published and read back byte for
        // byte, needs no comparing with a correspondent.
        const bool ownFirstKey = m_presetUrl && check.verdict == PinVerdict::Unpinned;
        // On refusal the line goes back to the recorded key, and the dialog stays open.
        if (!ownFirstKey && !AskToTrustKey(this, m_destination->name, check, KeyUse::Store)) {
            ShowRecordedKey(m_destination->url);
            FocusControl(m_urlEdit);
            return false;
        }
        m_checked = {check.identifier, check.fingerprint};
        return true;
    }
    // The message stays as it was; what Yes does is said after it.
    const int question = result == FetchResult::DownloadFailed ? Str::UrlUnreadable : Str::NotPublicKey;
    const QString text = Text(question) + "\n\n" + Text(Str::SaveWithoutKeyNote);
    // No is the default. Yes saves without a key and leaves m_checked empty, which is what marks
    // an override.
    if (Prompter().ShowMessage(this, text, MsgIcon::Question, MsgButtons::YesNoDefaultNo,
                               ToQt(fetch.outcome->cause)) == MsgResult::Yes)
        return true;
    FocusControl(m_urlEdit);
    return false;
}

bool AskToTrustKey(QWidget* owner, const std::string& name, const PinCheck& check, KeyUse use)
{
    // A check that needs no confirming counts as a Yes, without showing anything.
    if (!NeedsConfirming(check))
        return true;
    // The warning icon marks a key that needs vouching for; otherwise it is an ordinary question.
    const MsgIcon icon = NeedsVouching(check) ? MsgIcon::Exclamation : MsgIcon::Question;
    return Prompter().ShowMessage(owner, ToQt(KeyTrustQuestion(name, check, use)), icon, MsgButtons::YesCancel,
                                  ToQt(KeyTrustDetail(check))) == MsgResult::Yes;
}
