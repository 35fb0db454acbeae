/*
 * Runs the key pair manager window. Each button handler takes the repository's key pair list and
 * keeps a copy of the selected entry's name and file. It then calls a service (enter, import,
 * remove, rename or move) that returns an Outcome, finds the entry again by its content, and
 * redraws through ShowOutcome. Line numbers are used only for display and are looked up again
 * after every change, because the list can be read again between the click and the call. A timer
 * calls FollowFiles to pick up outside changes, but only while this dialog is the active modal
 * one, so a child dialog holding a line number never sees the list shift under it.
 */
#include "ui/KeyManagerDlg.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>
#include <QPushButton>

#include "services/KeyPairs.h"
#include "services/Repository.h"
#include "res/StringTable.h"
#include "ui/DialogSupport.h"
#include "ui/EntryListBox.h"
#include "ui/ImportDialog.h"
#include "ui/KeyCreatorDialog.h"
#include "ui/KeyPropertyDialog.h"
#include "util/FileUtil.h"
#include "util/FolderPaths.h"

namespace {
// Fetched again on every use; nullptr when there is no repository, so each caller checks it.
CKeyPairList* KeyPairList()
{
    CPelsundRepository* repository = GetRepository();
    return repository ? &repository->GetKeyPairList() : nullptr;
}
}  // namespace

CKeyManagerDlg::CKeyManagerDlg(QWidget* parent) : QDialog(parent)
{
    CTemplateBuilder t(*this, 295, 150, Text(Str::KeyManagerCaption));
    QLabel* listLabel = t.Label(Str::KeyListLabel, 7, 7, 80, 8);
    m_list = new CEntryListBox(this);
    m_list->setObjectName(QStringLiteral("1009"));
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    t.Place(*m_list, 7, 19, 200, 124);
    listLabel->setBuddy(m_list);
    QPushButton* create = t.Button(1011, Str::ButtonCreate, 214, 7, 74, 14);
    QPushButton* import = t.Button(1035, Str::ButtonImport, 214, 24, 74, 14);
    m_delete = t.Button(1005, Str::ButtonDelete, 214, 41, 74, 14);
    m_property = t.Button(1014, Str::ButtonProperty, 214, 58, 74, 14);
    m_up = t.Button(1007, Str::ButtonUp, 214, 75, 74, 14);
    m_down = t.Button(1008, Str::ButtonDown, 214, 92, 74, 14);
    QPushButton* close = t.DefaultButton(1, Str::ButtonCloseX, 214, 129, 74, 14);
    connect(create, &QPushButton::clicked, this, &CKeyManagerDlg::OnCreate);
    connect(import, &QPushButton::clicked, this, &CKeyManagerDlg::OnImport);
    connect(m_delete, &QPushButton::clicked, this, &CKeyManagerDlg::OnDelete);
    connect(m_property, &QPushButton::clicked, this, &CKeyManagerDlg::OnProperty);
    connect(m_up, &QPushButton::clicked, this, &CKeyManagerDlg::OnUp);
    connect(m_down, &QPushButton::clicked, this, &CKeyManagerDlg::OnDown);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_list, &CEntryListBox::stateChanged, this, &CKeyManagerDlg::UpdateButtons);
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { OnProperty(); });

    // Without a repository the list box stays empty, but the buttons are still brought into line
    // with it.
    if (CKeyPairList* list = KeyPairList())
        ShowList(*list, 0);
    UpdateButtons();
    m_list->setFocus();
    // The timer is a child of the dialog, so it stops and is deleted with it; each tick may read
    // keys.conf again.
    auto* follow = new QTimer(this);
    connect(follow, &QTimer::timeout, this, &CKeyManagerDlg::FollowFiles);
    follow->start(kFollowFilesIntervalMs);
}

int CKeyManagerDlg::SelectedLine() const
{
    return m_list->SelectedLine();
}

void CKeyManagerDlg::UpdateButtons()
{
    // Delete and Properties need only a selection, while Up and Down also ask the list box whether
    // the selected line has a place to move to.
    const bool selected = SelectedLine() >= 0;
    m_delete->setEnabled(selected);
    m_property->setEnabled(selected);
    m_up->setEnabled(m_list->CanMove(-1));
    m_down->setEnabled(m_list->CanMove(+1));
}

void CKeyManagerDlg::keyPressEvent(QKeyEvent* e)
{
    // Only a bare Delete key is taken; with any modifier the key passes on to QDialog, so other
    // shortcuts keep working.
    if (e->key() == Qt::Key_Delete && e->modifiers() == Qt::NoModifier) {
        OnDelete();
        return;
    }
    QDialog::keyPressEvent(e);
}

void CKeyManagerDlg::SelectLine(int line)
{
    m_list->SelectLine(line);
}

std::optional<CKeyPairOfConf> CKeyManagerDlg::SelectedEntry() const
{
    CKeyPairList* list = KeyPairList();
    const CKeyPairOfConf* entry = list ? list->GetAt(SelectedLine()) : nullptr;
    // Name and file are copied so the entry can be found again after the list is read anew; the
    // result is nullopt when there is no list or GetAt gives no entry for the line.
    return entry ? std::optional<CKeyPairOfConf>(std::in_place, entry->name, entry->file) : std::nullopt;
}

void CKeyManagerDlg::ShowList(const CKeyPairList& list, int line)
{
    m_list->ShowNames(list, line);
}

bool CKeyManagerDlg::ShowOutcome(const CKeyPairList& list, const Outcome& outcome, int line)
{
    // The list was read again for the change: show it as it is now.
    ShowList(list, line);
    // An outcome tied to a field gets the warning icon and one without a field gets the error
    // icon; the list has already been redrawn either way.
    if (!outcome.Ok())
        ShowText(this, outcome.message, outcome.field != 0 ? MsgIcon::Exclamation : MsgIcon::Error);
    return outcome.Ok();
}

void CKeyManagerDlg::FollowFiles()
{
    CKeyPairList* list = KeyPairList();
    // A dialog opened from here may hold a line number of the list.
    if (!list || QApplication::activeModalWidget() != this)
        return;
    // The selection is captured before Refresh because refreshing can move entries under the same
    // line; when Refresh returns false nothing is redrawn.
    const std::optional<CKeyPairOfConf> selected = SelectedEntry();
    const int line = SelectedLine();
    if (!list->Refresh())
        return;
    const int now = selected ? list->Find(selected->name, selected->file) : -1;
    ShowList(*list, now >= 0 ? now : line);
}

bool CKeyManagerDlg::AddKeyPairEntry(const std::string& name, const std::string& keyFile)
{
    CKeyPairList* list = KeyPairList();
    if (!list)
        return false;
    const std::optional<CKeyPairOfConf> selected = SelectedEntry();
    // Without a selection the new pair goes to the top.
    const Outcome outcome = EnterCreatedKeyPair(*list, name, keyFile, 0, selected ? &*selected : nullptr);
    // Found by content after the insert, because where it lands depends on the selection and on
    // other changes; if it is absent (the entry was not written), the old selected line stays.
    const int entered = list->Find(name, keyFile);
    return ShowOutcome(*list, outcome, entered >= 0 ? entered : SelectedLine());
}

void CKeyManagerDlg::OnCreate()
{
    // The creator hands its new entry to this manager itself, so its result is not examined here.
    CKeyCreatorDialog creator(this);
    RunModal(creator, this);
}

void CKeyManagerDlg::OnImport()
{
    CImportDialog dialog(this);
    if (RunModal(dialog, this) != QDialog::Accepted)
        return;
    CKeyPairList* list = KeyPairList();
    if (!list)
        return;
    const std::optional<CKeyPairOfConf> selected = SelectedEntry();
    // Copy and entry are one change: an import of the same pair elsewhere meanwhile is seen.
    const Outcome outcome =
        ImportKeyPair(*list, dialog.File(), dialog.Name(), 0, selected ? &*selected : nullptr, dialog.Passphrase());
    const int imported = list->Find(dialog.Name(), dialog.KeyFileName());
    // This failure is recognised by its message id and shown with the dialog's own text, keeping
    // the current selection; every other outcome goes through ShowOutcome.
    if (outcome.message == Str::CliKeyImportFailed) {
        ShowList(*list, SelectedLine());
        ShowText(this, Str::KeyImportFailed, MsgIcon::Error);
        return;
    }
    ShowOutcome(*list, outcome, imported >= 0 ? imported : SelectedLine());
}

void CKeyManagerDlg::OnDelete()
{
    CKeyPairList* list = KeyPairList();
    const std::optional<CKeyPairOfConf> chosen = SelectedEntry();
    if (!list || !chosen)
        return;
    // Files sent to the pair open only with it: say so, and offer a copy first.
    const QString question =
        ToQt(FormatString(Str::KeyDeleteQuestion, chosen->name)) + "\n\n" + Text(Str::KeyDeleteWarning);
    // Loops so the user can export, come back to the same question and only then confirm: Yes
    // deletes, Export exports and asks again, and any other answer cancels.
    for (;;) {
        const MsgResult answer = Prompter().ShowMessage(this, question, MsgIcon::Question, MsgButtons::YesNoExport);
        if (answer == MsgResult::Yes)
            break;
        if (answer != MsgResult::Export)
            return;
        // The list may have changed meanwhile: export the chosen entry where it is now.
        const int at = list->Find(chosen->name, chosen->file);
        if (at < 0)
            return;
        ExportKeyPairAfterWarning(this, at, ProposedExportFile(chosen->name, ".exp"));
    }
    int removedAt = SelectedLine();
    const Outcome outcome = RemoveKeyPair(*list, EntryRef::Of(*chosen), &removedAt);
    ShowOutcome(*list, outcome, outcome.Ok() ? std::max(removedAt - 1, 0) : removedAt);
}

void CKeyManagerDlg::OnProperty()
{
    CKeyPairList* list = KeyPairList();
    const std::optional<CKeyPairOfConf> chosen = SelectedEntry();
    if (!list || !chosen)
        return;
    const int line = SelectedLine();
    // The property dialog works on this line number, which is why FollowFiles stays idle while it
    // is open.
    CKeyPropertyDialog dialog(this, chosen->name, line);
    if (RunModal(dialog, this) != QDialog::Accepted || dialog.Name() == chosen->name)
        return;
    const Outcome outcome = RenameKeyPair(*list, EntryRef::Of(*chosen), dialog.Name());
    // A rename keeps the file, so the entry is found by its new name and unchanged file.
    const int renamed = list->Find(dialog.Name(), chosen->file);
    ShowOutcome(*list, outcome, renamed >= 0 ? renamed : line);
}

void CKeyManagerDlg::MoveSelected(QPushButton* button, int step)
{
    CKeyPairList* list = KeyPairList();
    const std::optional<CKeyPairOfConf> chosen = SelectedEntry();
    if (!list || !chosen)
        return;
    // Disabling hands the focus on; a click on the button keeps it there.
    const bool hadFocus = button->hasFocus();
    button->setEnabled(false);
    const Outcome outcome = MoveKeyPair(*list, EntryRef::Of(*chosen), step);
    const int now = list->Find(chosen->name, chosen->file);
    ShowOutcome(*list, outcome, now >= 0 ? now : SelectedLine());
    // Runs after the redraw so the enabled states match the new position; the button disabled
    // above comes back on unless the move reached the end.
    UpdateButtons();
    // At the end of the list the button is off: the list keeps the keys.
    if (hadFocus)
        (button->isEnabled() ? static_cast<QWidget*>(button) : m_list)->setFocus();
}

void CKeyManagerDlg::OnUp()
{
    // The same test that enables the button, so a call with nothing to move does nothing.
    if (m_list->CanMove(-1))
        MoveSelected(m_up, -1);
}

void CKeyManagerDlg::OnDown()
{
    if (m_list->CanMove(+1))
        MoveSelected(m_down, +1);
}
