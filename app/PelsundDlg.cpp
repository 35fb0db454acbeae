/*
 * Runs the main window: a fixed-size, dialog-unit layout with a menu bar, a multi-select
 * destination list and a column of command buttons. Each edit goes to the repository through
 * AddDestination, ModifyDestination, RemoveDestination or MoveDestination. The result is then
 * redrawn by ShowOutcome, with the affected entry found again by name and URL. A timer calls
 * FollowFiles to show changes made elsewhere while keeping the selection. The window registers
 * itself as front-window holder and main-window link, and it answers a custom bring-forward event
 * that may also carry files to open.
 */
#include "app/PelsundDlg.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <algorithm>

#include "app/AboutDlg.h"
#include "app/HelpWindow.h"
#include "services/Destinations.h"
#include "services/KeyPins.h"
#include "services/Repository.h"
#include "app/SingleInstance.h"
#include "app/WindowActivation.h"
#include "res/StringTable.h"
#include "ui/DialogSupport.h"
#include "ui/DialogTemplate.h"
#include "ui/EntryListBox.h"
#include "ui/Dialogs.h"
#include "ui/Prompter.h"
#include "ui/TaskProgressDlg.h"

namespace {

// Client-area size in dialog units. The window's pixel size also depends on the font and on the
// menu bar's height.
constexpr int kWidth = 319;
constexpr int kHeight = 162;

// One button of the right-hand column: its command id, the string id of its caption and its top in
// dialog units.
struct ButtonTemplate {
    int id;
    Str::Id text;
    int y;
};

// All buttons share x 262, width 50 and height 16.
constexpr ButtonTemplate kButtons[] = {
    {CPelsundDlg::IdEncrypt, Str::ButtonEncrypt, 7}, {CPelsundDlg::IdAdd, Str::ButtonAdd, 25},
    {CPelsundDlg::IdModify, Str::ButtonModify, 43},   {CPelsundDlg::IdDelete, Str::ButtonDelete, 61},
    {CPelsundDlg::IdUp, Str::ButtonUp, 79},           {CPelsundDlg::IdDown, Str::ButtonDown, 97},
    {CPelsundDlg::IdExit, Str::ButtonExit, 115},      {CPelsundDlg::IdHelp, Str::ButtonHelp, 133},
};

QString ButtonName(int id)
{
    // The object name ties each button to its id; Button() finds a button again by the same name.
    return QStringLiteral("button%1").arg(id);
}

QString Text(const std::string& utf8)
{
    return QString::fromStdString(utf8);
}

}  // namespace

QIcon AppIcon()
{
    QIcon icon;
    // Several sizes in one icon let each use pick the closest size instead of scaling one image.
    for (const char* file : {":/icons/135-16.png", ":/icons/135-32.png", ":/icons/128-32.png", ":/icons/128-64.png",
                             ":/icons/128-256.png"})
        icon.addFile(QString::fromLatin1(file));
    return icon;
}

void FillCommandMenu(QMenu& menu, const std::string& aboutText)
{
    // Each action carries its command number in data(), which the menu's triggered handler passes
    // to OnSysCommand.
    auto add = [&menu](int textId, int command) {
        menu.addAction(Text(LoadString(textId)))->setData(command);
    };
    add(Str::EncryptFolderMenu, CPelsundDlg::CmdEncryptFolder);
    add(Str::DecryptMenu, CPelsundDlg::CmdDecrypt);
    add(Str::KeyManagerMenu, CPelsundDlg::CmdKeyManager);
    add(Str::InternetMenu, CPelsundDlg::CmdInternetSetting);
    // An empty about text leaves out both the separator and the About entry.
    if (!aboutText.empty()) {
        menu.addSeparator();
        menu.addAction(Text(aboutText))->setData(static_cast<int>(CPelsundDlg::CmdAbout));
    }
}

QUrl HelpUrl()
{
    // The help page is looked up in the share tree one level above the executable's folder.
    QString path = QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../share/varnholt/help/varnholt.html");
    // A missing page gives an empty URL, which OnHelp reports as an error.
    if (!QFileInfo(path).isFile())
        return {};
    return QUrl::fromLocalFile(path);
}

CPelsundDlg::CPelsundDlg(QWidget* parent) : QDialog(parent)
{
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    BuildControls();
    // While the front window is the main window itself, BringForward raises only the main window.
    m_pFrontWnd = this;
    setAcceptDrops(true);
    setWindowIcon(AppIcon());
    // FillList uses m_list, which BuildControls creates, so the order of these calls matters.
    FillList();
    // The window is centred on the primary screen, using the fixed size set in BuildControls.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - QPoint(width() / 2, height() / 2));
    RegisterFrontWindowHolder(this);
    RegisterMainWindowLink(this);
    // Changes made by another process (the command-line companion, a
    // synchronised folder) show within a second.
    auto* follow = new QTimer(this);
    connect(follow, &QTimer::timeout, this, &CPelsundDlg::FollowFiles);
    follow->start(kFollowFilesIntervalMs);
}

CPelsundDlg::~CPelsundDlg()
{
    // Only registrations that still point at this window are cleared, so one made by a later
    // window survives.
    if (FrontWindowHolder() == this)
        RegisterFrontWindowHolder(nullptr);
    if (MainWindowLink() == this)
        RegisterMainWindowLink(nullptr);
}

void CPelsundDlg::BuildControls()
{
    const QFont font = DialogFont();
    const CDialogUnits du(font);
    ApplyTemplate(*this, du, kWidth, kHeight, Text(LoadString(Str::Caption)));

    // A Linux desktop has no system menu to extend: the commands go into a
    // menu bar above the template's client area.
    m_menuBar = new QMenuBar(this);
    // A non-native bar stays inside the window, where its measured height can offset the client
    // area.
    m_menuBar->setNativeMenuBar(false);
    m_menu = m_menuBar->addMenu(Text(LoadString(Str::FileMenu)));
    m_menu->setFont(font);
    FillCommandMenu(*m_menu, LoadString(Str::AboutMenu));
    connect(m_menu, &QMenu::triggered, this, [this](QAction* action) { OnSysCommand(action->data().toInt()); });
    const int barHeight = m_menuBar->sizeHint().height();
    // The client widget starts below the bar, and the window is fixed at bar height plus template
    // height. For example, a 24-pixel bar over a 300-pixel template makes the window 324 pixels
    // tall.
    m_menuBar->setGeometry(0, 0, du.X(kWidth), barHeight);

    auto* client = new QWidget(this);
    client->setGeometry(0, barHeight, du.X(kWidth), du.Y(kHeight));
    setFixedSize(du.X(kWidth), du.Y(kHeight) + barHeight);

    auto* label = new QLabel(Text(LoadString(Str::DestinationListLabel)), client);
    Place(*label, du, 7, 7, 56, 8);
    // Several destinations may be chosen for one encryption.
    m_list = new CEntryListBox(client, true);
    m_list->setObjectName(QStringLiteral("list1000"));
    Place(*m_list, du, 7, 19, 248, 136);
    label->setBuddy(m_list);
    m_list->SetEmptyHint(Text(LoadString(Str::EmptyListHint)));
    connect(m_list, &CEntryListBox::stateChanged, this, &CPelsundDlg::UpdateButtons);
    // Double-clicking an entry edits it, just as Modify does.
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { OnModify(); });

    for (const ButtonTemplate& t : kButtons) {
        auto* button = new QPushButton(Text(LoadString(t.text)), client);
        button->setObjectName(ButtonName(t.id));
        // The buttons are not auto-default, so Enter is left to keyPressEvent.
        button->setAutoDefault(false);
        Place(*button, du, 262, t.y, 50, 16);
        // The id is copied so that each button's lambda dispatches on its own value.
        const int id = t.id;
        connect(button, &QPushButton::clicked, this, [this, id] {
            switch (id) {
            case IdEncrypt: OnEncrypt(); break;
            case IdAdd: OnAdd(); break;
            case IdModify: OnModify(); break;
            case IdDelete: OnDelete(); break;
            case IdUp: OnMoveUp(); break;
            case IdDown: OnMoveDown(); break;
            case IdExit: accept(); break;
            case IdHelp: OnHelp(); break;
            }
        });
    }
    m_list->setFocus();
    UpdateButtons();
}

void CPelsundDlg::UpdateButtons()
{
    // Encrypt acts on every selected destination, the others on exactly one.
    if (QPushButton* encrypt = Button(IdEncrypt))
        encrypt->setEnabled(!m_list->SelectedLines().empty());
    // SelectedRow is negative unless exactly one entry can be acted on, which disables Modify and
    // Delete.
    const bool one = SelectedRow() >= 0;
    for (int id : {IdModify, IdDelete})
        if (QPushButton* button = Button(id))
            button->setEnabled(one);
    if (QPushButton* up = Button(IdUp))
        up->setEnabled(m_list->CanMove(-1));
    if (QPushButton* down = Button(IdDown))
        down->setEnabled(m_list->CanMove(+1));
}

void CPelsundDlg::ShowRowTips(const CDestinationList& list)
{
    CPelsundRepository* repository = GetRepository();
    // The loop stops at the shorter of the widget and the list, so a list changed meanwhile is
    // never indexed past its end.
    for (int row = 0; row < m_list->count() && row < list.GetCount(); ++row) {
        const std::string& url = list.GetAt(row)->url;
        // Without a repository, every row shows as unpinned.
        const bool pinned = repository && IsPinned(*repository, url);
        const int state = pinned ? Str::KeyPinnedState : Str::KeyUnpinnedState;
        m_list->item(row)->setToolTip(Text(FormatStrings(Str::DestinationToolTip, {url, LoadString(state)})));
    }
}

QPushButton* CPelsundDlg::Button(int id) const
{
    return findChild<QPushButton*>(ButtonName(id));
}

CDestinationList* CPelsundDlg::Destinations() const
{
    CPelsundRepository* repository = GetRepository();
    return repository ? &repository->GetDestinationList() : nullptr;
}

void CPelsundDlg::FillList()
{
    m_list->clear();
    // Without a repository, the list stays empty.
    if (CDestinationList* list = Destinations())
        ShowList(*list, 0);
}

int CPelsundDlg::SelectedRow() const
{
    return m_list->SelectedLine();
}

void CPelsundDlg::SelectRow(int row)
{
    m_list->SelectLine(row);
}

void CPelsundDlg::ShowError(int stringId, const std::string& cause)
{
    Prompter().ShowMessage(this, Text(LoadString(stringId)), MsgIcon::Error, MsgButtons::Ok, Text(cause));
}

void CPelsundDlg::OnAdd()
{
    KeySeen seen;
    std::unique_ptr<CDestination> destination = RunDestinationDialog(this, nullptr, -1, {}, &seen);
    if (destination)
        AddDestinationAtSelection(*destination, seen);
}

std::optional<CDestination> CPelsundDlg::SelectedDestination() const
{
    CDestinationList* list = Destinations();
    // The result is a copy of the name and URL, so it stays valid when the list is read again. It
    // is nullopt when GetAt gives no entry for the selected row.
    const CDestination* entry = list ? list->GetAt(SelectedRow()) : nullptr;
    return entry ? std::optional<CDestination>(std::in_place, entry->name, entry->url) : std::nullopt;
}

void CPelsundDlg::ShowList(const CDestinationList& list, int row)
{
    m_list->ShowNames(list, row);
    ShowRowTips(list);
}

bool CPelsundDlg::ShowOutcome(const CDestinationList& list, const Outcome& outcome, int row)
{
    // The list was read again for the change: show it as it is now.
    ShowList(list, row);
    // The list is redrawn even on failure, so the error appears over the list as it now stands.
    if (!outcome.Ok())
        ShowError(outcome.message, outcome.cause);
    return outcome.Ok();
}

void CPelsundDlg::FollowFiles()
{
    CDestinationList* list = Destinations();
    if (!list)
        return;
    // The selection is remembered both by name and URL and by row before Refresh rereads the list.
    const std::vector<CDestination> selected = ChosenDestinations();
    const std::vector<int> rows = m_list->SelectedLines();
    if (!list->Refresh()) {
        // A key pinned meanwhile, by this window or another process.
        ShowRowTips(*list);
        return;
    }
    // The same entries stay selected where they still exist.
    std::vector<int> now;
    // Entries moved elsewhere are found at their new rows, and removed ones drop out.
    for (const CDestination& destination : selected)
        if (const int row = list->Find(destination.name, destination.url); row >= 0)
            now.push_back(row);
    std::sort(now.begin(), now.end());
    // When none of the selected entries survived, the old rows are passed on instead. For example,
    // if rows 2 and 5 were selected and both entries are gone, 2 and 5 are passed on.
    m_list->ShowNames(*list, now.empty() ? rows : now);
    ShowRowTips(*list);
}

void CPelsundDlg::AddDestinationAtSelection(const CDestination& destination, const KeySeen& seen)
{
    CPelsundRepository* repository = GetRepository();
    if (!repository)
        return;
    // Above the entry that was selected, wherever it is now.
    const std::optional<CDestination> selected = SelectedDestination();
    // The new entry goes before the selected one, identified by its copied name and URL rather
    // than its row.
    const Outcome outcome =
        AddDestination(*repository, BeforeEntry(selected ? &*selected : nullptr), destination, seen);
    const CDestinationList& list = repository->GetDestinationList();
    const int added = list.Find(destination.name, destination.url);
    // The new entry is selected when it is found; otherwise the current selection stays.
    ShowOutcome(list, outcome, added >= 0 ? added : SelectedRow());
}

void CPelsundDlg::OnModify()
{
    CPelsundRepository* repository = GetRepository();
    const std::optional<CDestination> chosen = SelectedDestination();
    if (!repository || !chosen)
        return;
    const int row = SelectedRow();
    // The dialog gets a copy: the list may be read again while it is open.
    KeySeen seen;
    std::unique_ptr<CDestination> copy = RunDestinationDialog(this, &*chosen, row, {}, &seen);
    if (!copy)
        return;
    // The change targets the entry as it was before the dialog opened, through its copied name and
    // URL.
    const Outcome outcome = ModifyDestination(*repository, EntryRef::Of(*chosen), *copy, seen);
    const CDestinationList& list = repository->GetDestinationList();
    const int changed = list.Find(copy->name, copy->url);
    // If the edited entry cannot be found, the row it had before the dialog is selected.
    ShowOutcome(list, outcome, changed >= 0 ? changed : row);
}

void CPelsundDlg::OnDelete()
{
    CPelsundRepository* repository = GetRepository();
    const std::optional<CDestination> chosen = SelectedDestination();
    if (!repository || !chosen)
        return;
    const QString question = Text(FormatString(Str::DestDeleteQuestion, chosen->name));
    // Only an explicit Yes deletes.
    if (Prompter().ShowMessage(this, question, MsgIcon::Question, MsgButtons::YesNo) != MsgResult::Yes)
        return;
    int removedAt = SelectedRow();
    const Outcome outcome = RemoveDestination(*repository, EntryRef::Of(*chosen), &removedAt);
    const CDestinationList& list = repository->GetDestinationList();
    const bool removed = list.Find(chosen->name, chosen->url) < 0;
    // After a removal the row above is selected: deleting row 3 selects row 2, and deleting row 0
    // selects row 0. If nothing was removed, the row held in removedAt after the call stays
    // selected.
    ShowOutcome(list, outcome, removed ? std::max(removedAt - 1, 0) : removedAt);
}

void CPelsundDlg::MoveSelected(int step)
{
    CPelsundRepository* repository = GetRepository();
    const std::optional<CDestination> chosen = SelectedDestination();
    if (!repository || !chosen)
        return;
    const Outcome outcome = MoveDestination(*repository, EntryRef::Of(*chosen), step);
    const CDestinationList& list = repository->GetDestinationList();
    const int now = list.Find(chosen->name, chosen->url);
    // The moved entry stays selected at its new row, found again by name and URL.
    ShowOutcome(list, outcome, now >= 0 ? now : SelectedRow());
}

void CPelsundDlg::OnMoveUp()
{
    if (m_list->CanMove(-1))
        MoveSelected(-1);
}

void CPelsundDlg::OnMoveDown()
{
    if (m_list->CanMove(+1))
        MoveSelected(+1);
}

void CPelsundDlg::OnHelp()
{
    const QUrl url = HelpUrl();
    if (url.isEmpty()) {
        Prompter().ShowMessage(this, Text(LoadString(Str::HelpOpenFailed)), MsgIcon::Error, MsgButtons::Ok);
        return;
    }
    // There is one help window, made on first use; closing it deletes it.
    if (!m_helpWindow) {
        m_helpWindow = new CHelpWindow(this);
        m_helpWindow->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_helpWindow->ShowPage(url);
}

void CPelsundDlg::ReportDone(bool encrypted, const std::string& writtenFile, std::chrono::milliseconds took)
{
    // Before the notice takes the focus: was the user here when the job ended?
    const bool active = QApplication::activeWindow() != nullptr;
    const QString file = DisplayPath(writtenFile);
    if (!m_doneNotice) {
        m_doneNotice = new CDoneNotice(this);
        m_doneNotice->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_doneNotice->ShowDone(encrypted, file);
    // Only a long job that ended while the user was elsewhere is also told to the desktop.
    if (ShouldNotify(took, active))
        NotifyDesktop(Text(LoadString(encrypted ? Str::NotifyEncrypted : Str::NotifyDecrypted)), file);
}

bool CPelsundDlg::MayQuit()
{
    // When idle, closing needs no question.
    if (!m_busy)
        return true;
    // Anything but Yes keeps the window open and the job running.
    if (Prompter().ShowMessage(this, Text(LoadString(Str::QuitWhileBusy)), MsgIcon::Question, MsgButtons::YesNo) !=
        MsgResult::Yes)
        return false;
    // The job leaves nothing behind when it stops.
    CancelRunningTasks();
    return true;
}

void CPelsundDlg::reject()
{
    // Escape and closing the window both reach here, and a refusal from MayQuit keeps the window
    // open.
    if (MayQuit())
        QDialog::reject();
}

// A dialog presses its focused button on Enter only when the button is an
// auto-default one; these are not, so that Enter in the list presses nothing.
void CPelsundDlg::keyPressEvent(QKeyEvent* e)
{
    // F1 and the platform's help key open the help, as the Help button does.
    if (e->matches(QKeySequence::HelpContents) || e->key() == Qt::Key_F1) {
        OnHelp();
        return;
    }
    if (e->key() == Qt::Key_Q && e->modifiers() == Qt::ControlModifier) {
        // close() takes the same route as the window's close button, so MayQuit still asks while a
        // job runs.
        close();
        return;
    }
    // Delete without modifiers asks to delete the selected entry, as the Delete button does.
    if (e->key() == Qt::Key_Delete && e->modifiers() == Qt::NoModifier) {
        OnDelete();
        return;
    }
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // Enter clicks the focused push button only when it is enabled. Elsewhere, as in the list,
        // the key falls through to the base handler.
        if (auto* button = qobject_cast<QPushButton*>(focusWidget()); button && button->isEnabled()) {
            button->click();
            return;
        }
    }
    QDialog::keyPressEvent(e);
}

void CPelsundDlg::OnSysCommand(int command)
{
    switch (command) {
    case CmdAbout: {
        CAboutDlg about(this);
        // The scope ties the about box to this window as its front window for as long as exec
        // runs.
        CFrontWindowScope front(&about, this);
        about.exec();
        break;
    }
    case CmdKeyManager: RunKeyManagerDialog(this); break;
    case CmdInternetSetting: RunInternetSettingDialog(this); break;
    case CmdDecrypt: OnDecryptCommand(); break;
    case CmdEncryptFolder: OnEncryptFolderCommand(); break;
    // Unknown command numbers are ignored.
    default: break;
    }
}

void CPelsundDlg::BringForward()
{
    // A minimised main window is restored before it is activated.
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    ActivateWindowFromElsewhere(this);
    QWidget* front = m_pFrontWnd;
    // The front window is raised after the main window, so a visible dialog, not the main window,
    // ends up on top.
    if (front && front != this && front->isVisible())
        ActivateWindowFromElsewhere(front);
}

bool CPelsundDlg::event(QEvent* e)
{
    // This is a second start's request: the window comes forward, then opens any files the request
    // carries.
    if (e->type() == static_cast<QEvent::Type>(kBringForwardEvent)) {
        BringForward();
        if (auto* request = dynamic_cast<CBringForwardEvent*>(e); request && !request->Files().empty())
            OpenFiles(request->Files());
        // The event is consumed here, so the base class never sees it.
        return true;
    }
    return QDialog::event(e);
}
