#include "app/PelsundDlg.h"

#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>

#include "app/AboutDlg.h"
#include "app/Repository.h"
#include "app/SingleInstance.h"
#include "app/WindowActivation.h"
#include "res/StringTable.h"
#include "ui/DialogTemplate.h"
#include "ui/Dialogs.h"
#include "ui/Prompter.h"

namespace {

constexpr int kWidth = 319;
constexpr int kHeight = 162;

struct ButtonTemplate {
    int id;
    const char* text;
    int y;
};

// All buttons share x 262, width 50 and height 16.
constexpr ButtonTemplate kButtons[] = {
    {CPelsundDlg::IdEncrypt, "暗号化(&E)...", 7}, {CPelsundDlg::IdAdd, "追加(&A)...", 25},
    {CPelsundDlg::IdModify, "更新(&M)...", 43},   {CPelsundDlg::IdDelete, "削除(&D)", 61},
    {CPelsundDlg::IdUp, "上に(&U)", 79},          {CPelsundDlg::IdDown, "下に(&L)", 97},
    {CPelsundDlg::IdExit, "終了(&X)", 115},       {CPelsundDlg::IdHelp, "ヘルプ(&H)", 133},
};

QString ButtonName(int id)
{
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
    for (const char* file : {":/icons/135-16.png", ":/icons/135-32.png", ":/icons/128-32.png", ":/icons/128-64.png",
                             ":/icons/128-256.png"})
        icon.addFile(QString::fromLatin1(file));
    return icon;
}

void FillCommandMenu(QMenu& menu, const std::string& aboutText)
{
    auto add = [&menu](int textId, int command) {
        menu.addAction(Text(LoadString(textId)))->setData(command);
    };
    add(Str::DecryptMenu, CPelsundDlg::CmdDecrypt);
    add(Str::KeyManagerMenu, CPelsundDlg::CmdKeyManager);
    add(Str::InternetMenu, CPelsundDlg::CmdInternetSetting);
    if (!aboutText.empty()) {
        menu.addSeparator();
        menu.addAction(Text(aboutText))->setData(static_cast<int>(CPelsundDlg::CmdAbout));
    }
}

QUrl HelpUrl()
{
    QString path = QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../share/varnholt/help/varnholt.html");
    if (!QFileInfo(path).isFile())
        return {};
    QUrl url = QUrl::fromLocalFile(path);
    url.setFragment(QStringLiteral("main-window"));
    return url;
}

CPelsundDlg::CPelsundDlg(QWidget* parent) : QDialog(parent)
{
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    BuildControls();
    m_pFrontWnd = this;
    setAcceptDrops(true);
    setWindowIcon(AppIcon());
    FillList();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - QPoint(width() / 2, height() / 2));
    RegisterFrontWindowHolder(this);
    RegisterMainWindowLink(this);
}

CPelsundDlg::~CPelsundDlg()
{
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
    m_menuBar->setNativeMenuBar(false);
    m_menu = m_menuBar->addMenu(QStringLiteral("ファイル(&F)"));
    m_menu->setFont(font);
    FillCommandMenu(*m_menu, LoadString(Str::AboutMenu));
    connect(m_menu, &QMenu::triggered, this, [this](QAction* action) { OnSysCommand(action->data().toInt()); });
    const int barHeight = m_menuBar->sizeHint().height();
    m_menuBar->setGeometry(0, 0, du.X(kWidth), barHeight);

    auto* client = new QWidget(this);
    client->setGeometry(0, barHeight, du.X(kWidth), du.Y(kHeight));
    setFixedSize(du.X(kWidth), du.Y(kHeight) + barHeight);

    auto* label = new QLabel(QStringLiteral("送信先一覧(&T)"), client);
    Place(*label, du, 7, 7, 56, 8);
    m_list = new QListWidget(client);
    m_list->setObjectName(QStringLiteral("list1000"));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    Place(*m_list, du, 7, 19, 248, 136);
    label->setBuddy(m_list);

    for (const ButtonTemplate& t : kButtons) {
        auto* button = new QPushButton(QString::fromUtf8(t.text), client);
        button->setObjectName(ButtonName(t.id));
        button->setAutoDefault(false);
        Place(*button, du, 262, t.y, 50, 16);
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
    CDestinationList* list = Destinations();
    if (!list || list->GetCount() < 1)
        return;
    for (int i = 0; i < list->GetCount(); ++i)
        m_list->addItem(Text(list->GetAt(i)->name));
    SelectRow(0);
}

int CPelsundDlg::SelectedRow() const
{
    const QModelIndexList selected = m_list->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
}

void CPelsundDlg::SelectRow(int row)
{
    if (row < 0 || row >= m_list->count()) {
        m_list->clearSelection();
        m_list->setCurrentItem(nullptr);
        return;
    }
    m_list->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
}

void CPelsundDlg::ShowError(int stringId, const std::string& cause)
{
    Prompter().ShowMessage(this, Text(LoadString(stringId)), MsgIcon::Error, MsgButtons::Ok, Text(cause));
}

void CPelsundDlg::OnAdd()
{
    std::unique_ptr<CDestination> destination = RunDestinationDialog(this, nullptr, -1);
    if (destination)
        InsertDestinationAtSelection(std::move(destination));
}

void CPelsundDlg::InsertDestinationAtSelection(std::unique_ptr<CDestination> destination)
{
    CDestinationList* list = Destinations();
    if (!list || !destination)
        return;
    const int at = std::max(SelectedRow(), 0);
    const QString name = Text(destination->name);
    list->Insert(at, std::move(destination));
    m_list->insertItem(at, name);
    SelectRow(at);
}

void CPelsundDlg::OnModify()
{
    const int row = SelectedRow();
    CDestinationList* list = Destinations();
    if (row < 0 || !list || !list->GetAt(row))
        return;
    std::unique_ptr<CDestination> copy = RunDestinationDialog(this, list->GetAt(row), row);
    if (!copy)
        return;
    delete m_list->takeItem(row);
    m_list->insertItem(row, Text(copy->name));
    SelectRow(row);
    list->Modify(row, std::move(copy));
}

void CPelsundDlg::OnDelete()
{
    const int row = SelectedRow();
    CDestinationList* list = Destinations();
    if (row < 0 || !list)
        return;
    const std::string name = list->GetAt(row) ? list->GetAt(row)->name : m_list->item(row)->text().toStdString();
    const QString question = Text(FormatString(Str::DestDeleteQuestion, name));
    if (Prompter().ShowMessage(this, question, MsgIcon::Question, MsgButtons::YesNo) != MsgResult::Yes)
        return;
    list->Delete(row);
    delete m_list->takeItem(row);
    SelectRow(m_list->count() == 0 ? -1 : std::max(row - 1, 0));
}

void CPelsundDlg::OnMoveUp()
{
    const int row = SelectedRow();
    CDestinationList* list = Destinations();
    if (row < 1 || row >= m_list->count() || !list)
        return;
    list->MoveUp(row);
    m_list->insertItem(row - 1, m_list->takeItem(row));
    SelectRow(row - 1);
}

void CPelsundDlg::OnMoveDown()
{
    const int row = SelectedRow();
    CDestinationList* list = Destinations();
    if (row < 0 || row >= m_list->count() - 1 || !list)
        return;
    list->MoveDown(row);
    m_list->insertItem(row + 1, m_list->takeItem(row));
    SelectRow(row + 1);
}

void CPelsundDlg::OnHelp()
{
    const QUrl url = HelpUrl();
    if (url.isEmpty() || !QDesktopServices::openUrl(url))
        Prompter().ShowMessage(this, QStringLiteral("ヘルプを開けません"), MsgIcon::Error, MsgButtons::Ok);
}

void CPelsundDlg::OnSysCommand(int command)
{
    switch (command) {
    case CmdAbout: {
        CAboutDlg about(this);
        CFrontWindowScope front(&about, this);
        about.exec();
        break;
    }
    case CmdKeyManager: RunKeyManagerDialog(this); break;
    case CmdInternetSetting: RunInternetSettingDialog(this); break;
    case CmdDecrypt: OnDecryptCommand(); break;
    default: break;
    }
}

void CPelsundDlg::BringForward()
{
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    ActivateWindowFromElsewhere(this);
    QWidget* front = m_pFrontWnd;
    if (front && front != this && front->isVisible())
        ActivateWindowFromElsewhere(front);
}

bool CPelsundDlg::event(QEvent* e)
{
    if (e->type() == static_cast<QEvent::Type>(kBringForwardEvent)) {
        BringForward();
        return true;
    }
    return QDialog::event(e);
}
