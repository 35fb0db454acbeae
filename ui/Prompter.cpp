#include "ui/Prompter.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QTreeView>

#include "res/StringTable.h"
#include "ui/FrontWindow.h"

namespace {

CQtPrompter g_qtPrompter;
IPrompter* g_prompter = nullptr;

// Qt's own file dialog opens too narrow for its detail columns: size, type
// and date end in "...". The desktop's dialog has no such widgets and is left alone.
bool FitFileColumns(QFileDialog& dialog)
{
    auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!tree)
        return false;
    QSize size(900, 520);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableSize() * 9 / 10);
    dialog.resize(size);
    QHeaderView* header = tree->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < header->count(); ++column)
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    return true;
}

}  // namespace

IPrompter& Prompter()
{
    return g_prompter ? *g_prompter : g_qtPrompter;
}

void SetPrompter(IPrompter* prompter)
{
    g_prompter = prompter;
}

QStringList ToQtNameFilters(const std::string& filter)
{
    QStringList parts = QString::fromStdString(filter).split('|');
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty())
            break;  // "||" ends the list
        QString patterns = parts[i + 1];
        patterns.replace(";", " ");
        QStringList list = patterns.split(' ', Qt::SkipEmptyParts);
        for (QString& p : list)
            if (p == "*.*")
                p = "*";
        filters << parts[i] + " (" + list.join(' ') + ")";
    }
    return filters;
}

MsgResult CQtPrompter::ShowMessage(QWidget* owner, const QString& text, MsgIcon icon, MsgButtons buttons,
                                   const QString& detail)
{
    QMessageBox box(owner);
    box.setWindowTitle(QString::fromStdString(LoadString(Str::Caption)));
    // Names and URLs are the user's: "<b>" is shown, never obeyed.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    if (!detail.isEmpty())
        box.setDetailedText(detail);
    switch (icon) {
    case MsgIcon::Error: box.setIcon(QMessageBox::Critical); break;
    case MsgIcon::Question: box.setIcon(QMessageBox::Question); break;
    case MsgIcon::Exclamation: box.setIcon(QMessageBox::Warning); break;
    case MsgIcon::Information: box.setIcon(QMessageBox::Information); break;
    }
    QPushButton* yes = nullptr;
    if (buttons == MsgButtons::YesNo) {
        yes = box.addButton(QString::fromStdString(LoadString(Str::ButtonYes)), QMessageBox::YesRole);
        box.addButton(QString::fromStdString(LoadString(Str::ButtonNo)), QMessageBox::NoRole);
        box.setDefaultButton(yes);
    } else if (buttons == MsgButtons::YesCancel) {
        yes = box.addButton(QString::fromStdString(LoadString(Str::ButtonYes)), QMessageBox::YesRole);
        QPushButton* cancel = box.addButton(QString::fromStdString(LoadString(Str::ButtonCancel)), QMessageBox::RejectRole);
        box.setDefaultButton(cancel);
        box.setEscapeButton(cancel);
    } else {
        box.setDefaultButton(box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole));
    }
    if (!detail.isEmpty())
        box.setDetailedText(detail);
    box.exec();
    ActivateOpener(owner);
    if (buttons == MsgButtons::YesNo)
        return box.clickedButton() == yes ? MsgResult::Yes : MsgResult::No;
    if (buttons == MsgButtons::YesCancel)
        return box.clickedButton() == yes ? MsgResult::Yes : MsgResult::Cancel;
    return MsgResult::Ok;
}

bool CQtPrompter::RunFileDialog(QWidget* owner, const FileDialogSpec& spec, QString& path)
{
    QFileDialog dialog(owner);
    // The desktop's own dialog where the platform offers one (portal or
    // platform theme); Qt's otherwise, made wide enough below.
    dialog.setAcceptMode(spec.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(spec.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!spec.title.isEmpty())
        dialog.setWindowTitle(spec.title);
    QStringList filters = ToQtNameFilters(spec.filter);
    if (!filters.isEmpty()) {
        // The descriptions already name their patterns; show them as written.
        dialog.setOption(QFileDialog::HideNameFilterDetails, true);
        dialog.setNameFilters(filters);
    }
    if (!spec.defaultSuffix.isEmpty())
        dialog.setDefaultSuffix(spec.defaultSuffix);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !(spec.save && spec.confirmOverwrite));
    if (!spec.folder.isEmpty())
        dialog.setDirectory(spec.folder);
    if (!spec.proposedName.isEmpty())
        dialog.selectFile(spec.proposedName);
    // Qt makes its own widgets only once it knows no native dialog will do.
    if (!FitFileColumns(dialog))
        QTimer::singleShot(0, &dialog, [&dialog] { FitFileColumns(dialog); });
    CFrontWindowScope front(&dialog, owner);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    path = dialog.selectedFiles().first();
    return true;
}

MsgResult CScriptedPrompter::ShowMessage(QWidget* owner, const QString& text, MsgIcon icon, MsgButtons buttons,
                                         const QString& detail)
{
    messages.push_back({text, icon, buttons, owner, detail});
    MsgResult answer = buttons == MsgButtons::YesNo       ? MsgResult::Yes
                       : buttons == MsgButtons::YesCancel ? MsgResult::Cancel
                                                          : MsgResult::Ok;
    if (!answers.empty()) {
        answer = answers.front();
        answers.pop_front();
    }
    if (buttons == MsgButtons::Ok)
        answer = MsgResult::Ok;
    return answer;
}

bool CScriptedPrompter::RunFileDialog(QWidget*, const FileDialogSpec& spec, QString& path)
{
    fileDialogs.push_back(spec);
    if (fileNames.empty())
        return false;
    QString next = fileNames.front();
    fileNames.pop_front();
    if (next.isEmpty())
        return false;
    path = next;
    return true;
}
