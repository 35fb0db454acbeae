/*
 * Shows a modal list of destination names, each with a check box, and returns the lines the user
 * picked. Every check change goes through itemChanged to UpdateOk, so OK is enabled only while at
 * least one line is checked. OK stores the checked rows in ascending order. A double click stores
 * its one row and accepts at once. ChooseDestinations builds the dialog, runs it through RunModal
 * and copies Chosen out only when the dialog was accepted with a non-empty choice.
 */
#include "ui/DestinationChooser.h"

#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyledItemDelegate>

#include "res/StringTable.h"
#include "ui/DialogSupport.h"

namespace {

// A click anywhere on a line turns its check box, not only on the box: the
// names are what the user aims at.
class CCheckAnywhereDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override
    {
        // Only a left-button release inside the line's rectangle on a checkable line is handled
        // here; every other event goes to the base class.
        if (event->type() == QEvent::MouseButtonRelease && (index.flags() & Qt::ItemIsUserCheckable)) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton && option.rect.contains(mouse->position().toPoint())) {
                // Anything not fully checked counts as unchecked, so a click always flips between
                // the two plain states.
                const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
                // Returning here skips the base handling, so a release that lands on the box
                // itself is not toggled a second time.
                return model->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
            }
        }
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }
};

}  // namespace

CDestinationChooser::CDestinationChooser(QWidget* parent, const std::vector<std::string>& names, int fileCount)
    : QDialog(parent)
{
    CTemplateBuilder t(*this, 200, 160, Text(Str::ChooserCaption));
    // With fileCount 3 the plural prompt is formatted with "3"; a count of 1 or less uses the
    // single-file prompt.
    const std::string prompt = fileCount > 1 ? FormatString(Str::ChooserPromptFiles, std::to_string(fileCount))
                                             : LoadString(Str::ChooserPromptFile);
    // Created empty, so FitText has nothing to widen; the prompt set afterwards wraps inside the
    // fixed width instead.
    QLabel* promptLabel = t.Label("", 7, 7, 186, 18);
    promptLabel->setText(ToQt(prompt));
    promptLabel->setWordWrap(true);
    QLabel* listLabel = t.Label(Str::DestinationListLabel, 7, 28, 80, 8);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("1400"));
    m_list->setItemDelegate(new CCheckAnywhereDelegate(m_list));
    t.Place(*m_list, 7, 39, 186, 95);
    listLabel->setBuddy(m_list);
    for (const std::string& name : names) {
        auto* item = new QListWidgetItem(ToQt(name), m_list);
        // The flags leave out ItemIsEditable, so a double click starts no rename and reaches the
        // itemDoubleClicked handler.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    if (m_list->count() > 0)
        m_list->setCurrentRow(0);
    m_ok = t.DefaultButton(1, "OK", 42, 140, 50, 14);
    QPushButton* cancel = t.Button(2, Str::ButtonCancel, 108, 140, 50, 14);
    connect(m_ok, &QPushButton::clicked, this, &CDestinationChooser::OnOK);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_list, &QListWidget::itemChanged, this, &CDestinationChooser::UpdateOk);
    // The one name double-clicked is the choice, whatever else was checked.
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        // The check states are ignored here: even an unchecked line becomes the only choice.
        m_chosen = {m_list->row(item)};
        accept();
    });
    // Every line starts unchecked, so OK starts disabled.
    UpdateOk();
    m_list->setFocus();
}

std::vector<int> CDestinationChooser::CheckedLines() const
{
    std::vector<int> lines;
    for (int row = 0; row < m_list->count(); ++row)
        if (m_list->item(row)->checkState() == Qt::Checked)
            lines.push_back(row);
    return lines;
}

void CDestinationChooser::UpdateOk()
{
    m_ok->setEnabled(!CheckedLines().empty());
}

void CDestinationChooser::OnOK()
{
    std::vector<int> lines = CheckedLines();
    // A guard for an OK press with nothing checked, so that accepting through OK never leaves
    // m_chosen empty.
    if (lines.empty())
        return;
    m_chosen = std::move(lines);
    accept();
}

bool ChooseDestinations(QWidget* owner, const std::vector<std::string>& names, int fileCount,
                        std::vector<int>& chosen)
{
    // Cleared first, so every false return leaves chosen empty.
    chosen.clear();
    if (names.empty())
        return false;
    CDestinationChooser dialog(owner, names, fileCount);
    // Escape or the close box gives a result other than Accepted.
    if (RunModal(dialog, owner) != QDialog::Accepted || dialog.Chosen().empty())
        return false;
    chosen = dialog.Chosen();
    return true;
}
