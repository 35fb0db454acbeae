/*
 * Shows and acts on one key pair entry, addressed by its line in the key pair list. The
 * constructor loads the pair to show its creation time and fingerprint, and each button loads it
 * again by that line before exporting, changing the passphrase or publishing. The edited name is
 * only stored by accept, and the caller does the renaming. ProposedExportFile and
 * ExportKeyPairAfterWarning are free functions, so the key manager can export without opening this
 * dialog. Publishing runs as a long task and is repeated as long as ShowPublishFailure allows
 * another try.
 */
#include "ui/KeyPropertyDialog.h"

#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "services/FileNames.h"
#include "services/KeyCreation.h"
#include "services/KeyPairs.h"
#include "services/LongTask.h"
#include "services/Repository.h"
#include "crypto/Fingerprint.h"
#include "res/StringTable.h"
#include "ui/DialogSupport.h"
#include "ui/ExportDialog.h"
#include "ui/FileDialogFolder.h"
#include "ui/PassphraseDlg.h"
#include "ui/TaskProgressDlg.h"
#include "util/FileUtil.h"
#include "util/FolderPaths.h"
#include "util/Identifiers.h"

namespace {

CKeyPairList* KeyPairList()
{
    CPelsundRepository* repository = GetRepository();
    return repository ? &repository->GetKeyPairList() : nullptr;
}

}  // namespace

CKeyPropertyDialog::CKeyPropertyDialog(QWidget* parent, const std::string& name, int entryIndex)
    : QDialog(parent), m_name(name), m_entryIndex(entryIndex)
{
    CTemplateBuilder t(*this, 290, 143, Text(Str::KeyPropertyCaption));
    QLabel* nameLabel = t.Label(Str::LabelName, 7, 9, 44, 8);
    m_nameEdit = t.Edit(1022, 56, 7, 170, 14, nameLabel);
    t.Label(Str::LabelCreated, 7, 30, 44, 8);
    m_createdText = t.Label("", 56, 30, 170, 8);
    m_createdText->setObjectName(QStringLiteral("1031"));
    t.Label(Str::LabelCipher, 7, 46, 46, 8);
    // The cipher line is fixed text and is not read from the key.
    t.Label("RSA 2048bit", 56, 46, 170, 8);
    // What a correspondent compares with the fingerprint their program shows.
    t.Label(Str::LabelFingerprint, 7, 62, 44, 8);
    m_fingerprintText = t.Label("", 56, 62, 170, 17);
    m_fingerprintText->setObjectName(QStringLiteral("1090"));
    m_fingerprintText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Selectable and focusable so the fingerprint can be copied with the keyboard alone.
    m_fingerprintText->setFocusPolicy(Qt::StrongFocus);
    auto* group = new QGroupBox(Text(Str::ExportGroup), this);
    t.Place(*group, 7, 82, 219, 34);
    QPushButton* exportPublic = t.Button(1039, Str::ButtonExportPublic, 15, 96, 64, 14);
    QPushButton* exportPair = t.Button(1032, Str::ButtonExportPair, 86, 96, 64, 14);
    QPushButton* publish = t.Button(1091, Str::ButtonPublish, 233, 96, 50, 14);
    QPushButton* passphrase = t.Button(1092, Str::ButtonPassphrase, 7, 122, 84, 14);
    QPushButton* ok = t.DefaultButton(1, "OK", 233, 7, 50, 14);
    QPushButton* cancel = t.Button(2, Str::ButtonCancel, 233, 24, 50, 14);
    connect(exportPublic, &QPushButton::clicked, this, &CKeyPropertyDialog::OnExportPublicKey);
    connect(exportPair, &QPushButton::clicked, this, &CKeyPropertyDialog::OnExportKeyPair);
    connect(passphrase, &QPushButton::clicked, this, &CKeyPropertyDialog::OnPassphrase);
    connect(publish, &QPushButton::clicked, this, &CKeyPropertyDialog::OnPublish);
    connect(ok, &QPushButton::clicked, this, &CKeyPropertyDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    m_nameEdit->setText(ToQt(m_name));
    // A key file that cannot be read leaves the date empty; the dialog opens all the same.
    std::string created;
    std::string fingerprint;
    if (CKeyPairList* list = KeyPairList()) {
        if (std::unique_ptr<CKeyPair> pair = list->LoadAt(m_entryIndex)) {
            // Cleared so that a failed format leaves the label empty, whatever it wrote.
            if (!FormatLocalDateTime(pair->GetCreationStamp(), created))
                created.clear();
            fingerprint = GroupFingerprint(CompactFingerprint(KeyFingerprint(pair->GetKey())), 8);
        }
    }
    m_createdText->setText(ToQt(created));
    m_fingerprintText->setText(ToQt(fingerprint));
    m_nameEdit->setFocus();
}

void CKeyPropertyDialog::accept()
{
    // Taken only on OK, so after Cancel Name() still returns the name passed in and the manager
    // sees no change.
    m_name = ToStd(m_nameEdit->text());
    QDialog::accept();
}

QString CKeyPropertyDialog::ProposedFile(const std::string& extension) const
{
    // The name as typed: the user may be renaming it right now.
    std::string name = ToStd(m_nameEdit->text());
    // An emptied edit box falls back to the stored name, so the proposal always has a base name.
    if (name.empty())
        name = m_name;
    return ProposedExportFile(name, extension);
}

void CKeyPropertyDialog::OnExportPublicKey()
{
    CExportDialog dialog(QStringLiteral("key"), Text(Str::PublicKeyExportTitle),
                         LoadString(Str::PublicKeyExportFilter));
    dialog.ProposeName(ProposedFile(".key"));
    if (!dialog.DoModal(this))
        return;
    // The save dialog asked before it let an existing file be chosen.
    CKeyPairList* list = KeyPairList();
    // A missing list counts as a failed export, and one message covers both cases.
    if (!list || !ExportPublicKey(*list, m_entryIndex, ToStd(dialog.GetPathName()), true).Ok())
        ShowText(this, Str::PublicKeyExportFailed, MsgIcon::Error);
}

void CKeyPropertyDialog::OnExportKeyPair()
{
    ExportKeyPairAfterWarning(this, m_entryIndex, ProposedFile(".exp"));
}

QString ProposedExportFile(const std::string& name, const std::string& extension)
{
    return QDir(StartFolder()).filePath(ToQt(ProposeExportName(name, extension)));
}

bool ExportKeyPairAfterWarning(QWidget* owner, int entryIndex, const QString& proposedFile)
{
    if (ShowText(owner, Str::KeyPairExportWarning, MsgIcon::Exclamation, MsgButtons::YesCancel) != MsgResult::Yes)
        return false;
    CKeyPairList* list = KeyPairList();
    // A protected pair goes out protected, unless the user asks for the
    // form older versions read (the default answer keeps the passphrase).
    std::unique_ptr<CKeyPair> pair = list ? list->LoadAt(entryIndex) : nullptr;
    // Only the compatible form needs the pair loaded here; if loading fails, the export still goes
    // through ExportKeyPair in the stored form.
    const bool compatible =
        pair && pair->IsProtected() &&
        ShowText(owner, Str::CompatibleExportCheck, MsgIcon::Question, MsgButtons::YesNoDefaultNo) == MsgResult::Yes;
    bool cancelled = false;
    // list is not null here, because compatible needs a loaded pair. AskToUnlock already reports a
    // wrong passphrase after each earlier try, so only the last failure is shown here, and a
    // cancel stays silent.
    if (compatible && !AskToUnlock(owner, *pair, list->GetAt(entryIndex)->name, nullptr, &cancelled)) {
        if (!cancelled)
            ShowText(owner, Str::PassphraseWrong, MsgIcon::Error);
        return false;
    }
    CExportDialog dialog(QStringLiteral("exp"), Text(Str::KeyPairExportTitle), LoadString(Str::KeyPairExportFilter));
    dialog.ProposeName(proposedFile);
    if (!dialog.DoModal(owner))
        return false;
    const std::string target = ToStd(dialog.GetPathName());
    // The compatible form writes the unlocked pair; otherwise the entry is exported as stored,
    // keeping its protection.
    const Outcome written = !list       ? Outcome::Fail(Str::KeyPairExportFailed)
                            : compatible ? ExportOpenKeyPair(*pair, target, true)
                                         : ExportKeyPair(*list, entryIndex, target, true);
    if (!written.Ok()) {
        ShowText(owner, Str::KeyPairExportFailed, MsgIcon::Error);
        return false;
    }
    return true;
}

void CKeyPropertyDialog::OnPassphrase()
{
    CKeyPairList* list = KeyPairList();
    std::unique_ptr<CKeyPair> pair = list ? list->LoadAt(m_entryIndex) : nullptr;
    if (!pair)
        return;
    // Change mode also asks for the current passphrase; Choose mode asks only for the new one,
    // twice.
    const bool wasProtected = pair->IsProtected();
    CPassphraseDlg dialog(this, wasProtected ? CPassphraseDlg::Mode::Change : CPassphraseDlg::Mode::Choose);
    if (RunModal(dialog, this) != QDialog::Accepted)
        return;
    // An empty passphrase for an unprotected pair changes nothing, so no call is made; for a
    // protected pair an empty one means removal.
    if (!wasProtected && dialog.Passphrase().empty())
        return;
    const Outcome changed = ChangeKeyPassphrase(*list, m_entryIndex, dialog.Current(), dialog.Passphrase());
    if (!changed.Ok()) {
        // The outcome's cause goes along as the message's extra text.
        Prompter().ShowMessage(this, Text(changed.message), MsgIcon::Error, MsgButtons::Ok, ToQt(changed.cause));
        return;
    }
    ShowText(this, dialog.Passphrase().empty() ? Str::PassphraseRemoved : Str::PassphraseSet, MsgIcon::Information);
}

void CKeyPropertyDialog::OnPublish()
{
    CPelsundRepository* repository = GetRepository();
    if (!repository)
        return;
    std::unique_ptr<CKeyPair> pair;
    PublishTarget target;
    // A nonzero return is the string id of why publishing is refused; zero means pair and target
    // have been filled.
    if (int refused = PreparePublishing(*repository, m_entryIndex, pair, target)) {
        ShowText(this, refused, MsgIcon::Error);
        return;
    }
    // Where it goes, before anything is sent.
    if (Prompter().ShowMessage(this, ToQt(FormatStrings(Str::PublishQuestion, {target.ftpUrl, target.url})),
                               MsgIcon::Question, MsgButtons::YesNo) != MsgResult::Yes)
        return;
    // Shared because each try builds a new task around the same pair.
    const std::shared_ptr<CKeyPair> shared = std::move(pair);
    for (;;) {
        PublishTask publish = MakePublishTask(shared, target);
        RunLongTask(this, *publish.task);
        const KeyCreationResult& result = *publish.result;
        // A cancel seen by the task or reported in its result ends without a message.
        if (publish.task->WasCancelled() || result.cancelled)
            return;
        if (result.ok)
            break;
        // Again only once the server's key is trusted.
        if (!ShowPublishFailure(this, result))
            return;
    }
    // The public URL is named when there is one, otherwise the FTP URL the key went to.
    const std::string& where = target.url.empty() ? target.ftpUrl : target.url;
    Prompter().ShowMessage(this, ToQt(FormatString(Str::PublishDone, where)), MsgIcon::Information, MsgButtons::Ok);
}
