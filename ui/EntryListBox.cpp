#include "ui/EntryListBox.h"

#include <QKeyEvent>
#include <QLabel>
#include <algorithm>

#include "config/ConfFile.h"

CEntryListBox::CEntryListBox(QWidget* parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    // On the viewport, so it sits where the lines would be and scrolls with nothing.
    m_hint = new QLabel(viewport());
    m_hint->setObjectName(QStringLiteral("emptyHint"));
    m_hint->setWordWrap(true);
    m_hint->setAlignment(Qt::AlignCenter);
    m_hint->setForegroundRole(QPalette::PlaceholderText);
    m_hint->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_hint->hide();
    connect(this, &QListWidget::itemSelectionChanged, this, &CEntryListBox::stateChanged);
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
    } else {
        setCurrentRow(line, QItemSelectionModel::ClearAndSelect);
    }
    // The same line again after the lines were shown anew.
    emit stateChanged();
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
        e->ignore();
        return;
    }
    QListWidget::keyPressEvent(e);
}

void CEntryListBox::FollowContent()
{
    const int margin = fontMetrics().averageCharWidth() * 2;
    m_hint->setGeometry(viewport()->rect().adjusted(margin, margin, -margin, -margin));
    m_hint->setVisible(count() == 0 && !m_hint->text().isEmpty());
    emit stateChanged();
}
