#include "ui/KeyManagerDlg.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "app/Repository.h"
#include "res/StringTable.h"
#include "ui/DialogSupport.h"
#include "ui/ImportDialog.h"
#include "ui/KeyCreatorDialog.h"
#include "ui/KeyPropertyDialog.h"
#include "util/FileUtil.h"
#include "util/FolderPaths.h"

namespace {
CKeyPairList* KeyPairList()
{
    CPelsundRepository* repository = GetRepository();
    return repository ? &repository->GetKeyPairList() : nullptr;
}
}  // namespace

CKeyManagerDlg::CKeyManagerDlg(QWidget* parent) : QDialog(parent)
{
    CTemplateBuilder t(*this, 295, 150, QStringLiteral("鍵ペア管理"));
    QLabel* listLabel = t.Label("鍵ペア一覧(&K)", 7, 7, 80, 8);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("1009"));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    t.Place(*m_list, 7, 19, 200, 124);
    listLabel->setBuddy(m_list);
    QPushButton* create = t.Button(1011, "作成(&C)...", 214, 7, 74, 14);
    QPushButton* import = t.Button(1035, "インポート(&I)...", 214, 24, 74, 14);
    QPushButton* remove = t.Button(1005, "削除(&D)", 214, 41, 74, 14);
    QPushButton* property = t.Button(1014, "プロパティ(&P)...", 214, 58, 74, 14);
    m_up = t.Button(1007, "上に(&U)", 214, 75, 74, 14);
    m_down = t.Button(1008, "下に(&L)", 214, 92, 74, 14);
    QPushButton* close = t.DefaultButton(1, "閉じる(&X)", 214, 129, 74, 14);
    connect(create, &QPushButton::clicked, this, &CKeyManagerDlg::OnCreate);
    connect(import, &QPushButton::clicked, this, &CKeyManagerDlg::OnImport);
    connect(remove, &QPushButton::clicked, this, &CKeyManagerDlg::OnDelete);
    connect(property, &QPushButton::clicked, this, &CKeyManagerDlg::OnProperty);
    connect(m_up, &QPushButton::clicked, this, &CKeyManagerDlg::OnUp);
    connect(m_down, &QPushButton::clicked, this, &CKeyManagerDlg::OnDown);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    if (CKeyPairList* list = KeyPairList()) {
        for (int i = 0; i < list->GetCount(); ++i)
            m_list->addItem(ToQt(list->GetAt(i)->name));
    }
    SelectLine(m_list->count() > 0 ? 0 : -1);
    m_list->setFocus();
}

int CKeyManagerDlg::SelectedLine() const
{
    const QList<QListWidgetItem*> selected = m_list->selectedItems();
    return selected.isEmpty() ? -1 : m_list->row(selected.first());
}

void CKeyManagerDlg::SelectLine(int line)
{
    if (line < 0 || line >= m_list->count()) {
        m_list->clearSelection();
        m_list->setCurrentRow(-1);
        return;
    }
    m_list->setCurrentRow(line, QItemSelectionModel::ClearAndSelect);
}

bool CKeyManagerDlg::AddKeyPairEntry(const std::string& name, const std::string& keyFile)
{
    CKeyPairList* list = KeyPairList();
    if (!list)
        return false;
    int position = SelectedLine();
    if (position < 0)
        position = 0;
    // Insert keeps the entry even when the save fails; the line shows it so
    // that list and list box stay in step, and the next save writes it.
    bool saved = list->Insert(position, std::make_unique<CKeyPairOfConf>(name, keyFile));
    m_list->insertItem(position, ToQt(name));
    SelectLine(position);
    return saved;
}

void CKeyManagerDlg::OnCreate()
{
    CKeyCreatorDialog creator(this);
    RunModal(creator, this);
}

void CKeyManagerDlg::OnImport()
{
    CImportDialog dialog(this);
    if (RunModal(dialog, this) != QDialog::Accepted)
        return;
    const std::string target = GetKeysFolder() + dialog.KeyFileName();
    if (GetKeysFolder().empty() || !ReplaceFileAtomic(dialog.File(), target)) {
        ShowText(this, Str::KeyImportFailed, MsgIcon::Error);
        return;
    }
    AddKeyPairEntry(dialog.Name(), dialog.KeyFileName());
}

void CKeyManagerDlg::OnDelete()
{
    CKeyPairList* list = KeyPairList();
    int line = SelectedLine();
    if (!list || line < 0 || line >= list->GetCount())
        return;
    const std::string question = FormatString(Str::KeyDeleteQuestion, list->GetAt(line)->name);
    if (Prompter().ShowMessage(this, ToQt(question), MsgIcon::Question, MsgButtons::YesNo) != MsgResult::Yes)
        return;
    const int before = list->GetCount();
    list->Delete(line);
    // A key file that cannot be removed keeps its entry, and so its line. An
    // entry that went while keys.conf could not be written loses its line too.
    if (list->GetCount() == before)
        return;
    delete m_list->takeItem(line);
    SelectLine(m_list->count() == 0 ? -1 : (line > 0 ? line - 1 : 0));
}

void CKeyManagerDlg::OnProperty()
{
    CKeyPairList* list = KeyPairList();
    int line = SelectedLine();
    if (!list || line < 0 || line >= list->GetCount())
        return;
    const std::string oldName = ToStd(m_list->item(line)->text());
    CKeyPropertyDialog dialog(this, oldName, line);
    if (RunModal(dialog, this) != QDialog::Accepted || dialog.Name() == oldName)
        return;
    list->Modify(line, std::make_unique<CKeyPairOfConf>(dialog.Name(), list->GetAt(line)->file));
    m_list->item(line)->setText(ToQt(dialog.Name()));
    SelectLine(line);
}

void CKeyManagerDlg::MoveLine(int from, int to)
{
    QListWidgetItem* item = m_list->takeItem(from);
    m_list->insertItem(to, item);
    SelectLine(to);
}

void CKeyManagerDlg::OnUp()
{
    CKeyPairList* list = KeyPairList();
    int line = SelectedLine();
    if (!list || line < 1 || line >= m_list->count())
        return;
    // Disabling hands the focus on; a click on Up keeps it on Up.
    const bool hadFocus = m_up->hasFocus();
    m_up->setEnabled(false);
    list->MoveUp(line);
    MoveLine(line, line - 1);
    m_up->setEnabled(true);
    if (hadFocus)
        m_up->setFocus();
}

void CKeyManagerDlg::OnDown()
{
    CKeyPairList* list = KeyPairList();
    int line = SelectedLine();
    if (!list || line < 0 || line + 1 >= m_list->count())
        return;
    const bool hadFocus = m_down->hasFocus();
    m_down->setEnabled(false);
    list->MoveDown(line);
    MoveLine(line, line + 1);
    m_down->setEnabled(true);
    if (hadFocus)
        m_down->setFocus();
}
