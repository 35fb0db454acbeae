#include "ui/EntryListBox.h"

#include <algorithm>

#include "config/ConfFile.h"

CEntryListBox::CEntryListBox(QWidget* parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
}

int CEntryListBox::SelectedLine() const
{
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
}

void CEntryListBox::SelectLine(int line)
{
    if (line < 0 || line >= count()) {
        clearSelection();
        setCurrentItem(nullptr);
        return;
    }
    setCurrentRow(line, QItemSelectionModel::ClearAndSelect);
}

void CEntryListBox::ShowNames(const CListConfFile& list, int line)
{
    clear();
    for (int i = 0; i < list.GetCount(); ++i)
        addItem(QString::fromStdString(list.GetAt(i)->NameField()));
    SelectLine(std::min(line, count() - 1));
}

bool CEntryListBox::CanMove(int step) const
{
    const int line = SelectedLine();
    return line >= 0 && line + step >= 0 && line + step < count();
}
