/*
 * A QListWidget addressed by row numbers that emits stateChanged on each selection change, row
 * insertion, removal or model reset. It also lays a hint label over the viewport while the list is
 * empty. SelectLines filters, sorts and dedups rows, sets the current row and emits once.
 * FollowContent keeps the hint's geometry and visibility in step with the list's size and
 * contents.
 */
#include "ui/EntryListBox.h"

#include <QKeyEvent>
#include <QLabel>
#include <QSignalBlocker>
#include <algorithm>

#include "config/ConfFile.h"

CEntryListBox::CEntryListBox(QWidget* parent, bool multiSelection) : QListWidget(parent)
{
    SetMultiSelection(multiSelection);
    // On the viewport, so it sits where the lines would be and scrolls with nothing.
    m_hint = new QLabel(viewport());
    m_hint->setObjectName(QStringLiteral("emptyHint"));
    m_hint->setWordWrap(true);
    m_hint->setAlignment(Qt::AlignCenter);
    m_hint->setForegroundRole(QPalette::PlaceholderText);
    m_hint->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_hint->hide();
    connect(this, &QListWidget::itemSelectionChanged, this, &CEntryListBox::stateChanged);
    // A refill (clear, then addItem) reaches FollowContent through these, so the hint appears or
    // hides without the caller asking.
    connect(model(), &QAbstractItemModel::rowsInserted, this, &CEntryListBox::FollowContent);
    connect(model(), &QAbstractItemModel::rowsRemoved, this, &CEntryListBox::FollowContent);
    connect(model(), &QAbstractItemModel::modelReset, this, &CEntryListBox::FollowContent);
}

CEntryListBox::~CEntryListBox()
{
    // The lines go after this part of the object and its window may be going
    // too: nobody is to hear of it.
    blockSignals(true);
    disconnect(model(), nullptr, this, nullptr);
}

void CEntryListBox::SetMultiSelection(bool on)
{
    // Read before the mode changes, so the first of several selected lines is still known
    // afterwards.
    const std::vector<int> lines = SelectedLines();
    setSelectionMode(on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    if (!on && lines.size() > 1)
        SelectLine(lines.front());
}

bool CEntryListBox::MultiSelection() const
{
    return selectionMode() == QAbstractItemView::ExtendedSelection;
}

int CEntryListBox::SelectedLine() const
{
    const std::vector<int> lines = SelectedLines();
    // Two or more selected lines, e.g. {2, 5}, give -1 just as none does.
    return lines.size() == 1 ? lines.front() : -1;
}

std::vector<int> CEntryListBox::SelectedLines() const
{
    std::vector<int> lines;
    for (const QModelIndex& index : selectionModel()->selectedIndexes())
        lines.push_back(index.row());
    // selectedIndexes comes in the order of selection, not of rows.
    std::sort(lines.begin(), lines.end());
    return lines;
}

void CEntryListBox::SelectLine(int line)
{
    SelectLines({line});
}

void CEntryListBox::SelectLines(const std::vector<int>& lines)
{
    std::vector<int> shown;
    for (int line : lines)
        if (line >= 0 && line < count())
            shown.push_back(line);
    std::sort(shown.begin(), shown.end());
    // Sorted first so unique drops every duplicate: {4, 1, 4, 9} with 5 lines gives {1, 4}, and
    // without multi selection {1}.
    shown.erase(std::unique(shown.begin(), shown.end()), shown.end());
    if (!MultiSelection() && shown.size() > 1)
        shown.resize(1);
    {
        // One change for whoever follows the selection, not one per line.
        const QSignalBlocker quiet(this);
        clearSelection();
        // With nothing left to select this leaves no current line either.
        setCurrentItem(nullptr);
        if (!shown.empty()) {
            // The first line is the current one: Shift and the arrows extend from it.
            setCurrentRow(shown.front(), QItemSelectionModel::ClearAndSelect);
            QItemSelection selection;
            for (int line : shown)
                selection.select(model()->index(line, 0), model()->index(line, 0));
            // Select, not ClearAndSelect, so the first line chosen above stays selected.
            selectionModel()->select(selection, QItemSelectionModel::Select);
        }
    }
    // Also for the same lines again after the lines were shown anew.
    emit stateChanged();
}

void CEntryListBox::FillNames(const CListConfFile& list)
{
    clear();
    for (int i = 0; i < list.GetCount(); ++i)
        addItem(QString::fromStdString(list.GetAt(i)->NameField()));
}

void CEntryListBox::ShowNames(const CListConfFile& list, int line)
{
    FillNames(list);
    SelectLine(std::min(line, count() - 1));
}

void CEntryListBox::ShowNames(const CListConfFile& list, const std::vector<int>& lines)
{
    FillNames(list);
    std::vector<int> kept;
    for (int line : lines)
        if (line >= 0 && line < count())
            kept.push_back(line);
    // Lines {6, 8} after the list shrank to 4 lines become {3}; for an empty list count() - 1 is
    // -1 and is dropped again.
    if (kept.empty() && !lines.empty())
        kept.push_back(count() - 1);
    SelectLines(kept);
}

bool CEntryListBox::CanMove(int step) const
{
    const int line = SelectedLine();
    return line >= 0 && line + step >= 0 && line + step < count();
}

void CEntryListBox::SetEmptyHint(const QString& hint)
{
    m_hint->setText(hint);
    FollowContent();
}

void CEntryListBox::resizeEvent(QResizeEvent* e)
{
    QListWidget::resizeEvent(e);
    FollowContent();
}

void CEntryListBox::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Delete || e->key() == Qt::Key_F1) {
        // Ignored so the key goes on to the parent window instead of the list's keyboard search.
        e->ignore();
        return;
    }
    QListWidget::keyPressEvent(e);
}

void CEntryListBox::FollowContent()
{
    // A margin of two average character widths on every side of the viewport.
    const int margin = fontMetrics().averageCharWidth() * 2;
    m_hint->setGeometry(viewport()->rect().adjusted(margin, margin, -margin, -margin));
    // Shown only while the list is empty and a hint text is set.
    m_hint->setVisible(count() == 0 && !m_hint->text().isEmpty());
    emit stateChanged();
}
