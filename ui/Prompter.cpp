/*
 * Message boxes and file dialogs go through a replaceable prompter: Prompter() returns the one set
 * by SetPrompter, or else a static Qt prompter. The Qt prompter builds a QMessageBox subclass
 * that, for guarded button sets, drops plain accelerator letters and makes the safe button both
 * the default and the Esc answer. Its single-file dialog call delegates to the several-file one,
 * which configures one QFileDialog from a FileDialogSpec. The scripted prompter records each call
 * and answers from queues, falling back to DefaultAnswer for messages and to a cancel for file
 * dialogs.
 */
#include "ui/Prompter.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QTreeView>

#include "res/StringTable.h"
#include "ui/FrontWindow.h"

namespace {

// Lives for the whole program; g_prompter, while set, takes its place.
CQtPrompter g_qtPrompter;
IPrompter* g_prompter = nullptr;

// Qt's own file dialog opens too narrow for its detail columns: size, type
// and date end in "...". The desktop's dialog has no such widgets and is left alone.
bool FitFileColumns(QFileDialog& dialog)
{
    // A null result means the dialog has no such view, either because it is the desktop's own
    // dialog or because Qt has not built its widgets yet; the caller may then retry.
    auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!tree)
        return false;
    // boundedTo takes the smaller of each dimension: on an 800x600 screen, 9/10 is 720x540, so the
    // dialog becomes 720x520.
    QSize size(900, 520);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableSize() * 9 / 10);
    dialog.resize(size);
    QHeaderView* header = tree->header();
    // With last-section stretch off, the name column takes the spare width and the other columns
    // fit their contents.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < header->count(); ++column)
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    return true;
}

// These are the button sets whose Yes must be deliberate; they get the plain-letter guard and a
// safe default.
bool Guarded(MsgButtons buttons)
{
    return buttons == MsgButtons::YesCancel || buttons == MsgButtons::YesNoDefaultNo ||
           buttons == MsgButtons::YesNoExport;
}

// QMessageBox presses a button whose accelerator letter is typed without
// Alt. A file name typed into a question that came up where the user
// expected a file dialog must not answer it: in the guarded kinds only Alt
// with the letter does.
class CMessageBox : public QMessageBox {
public:
    CMessageBox(QWidget* owner, bool guarded) : QMessageBox(owner), m_guarded(guarded) {}

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        // The key is accepted and dropped here, so it never reaches QMessageBox and presses
        // nothing.
        if (m_guarded && IsPlainAccelerator(*e)) {
            e->accept();
            return;
        }
        QMessageBox::keyPressEvent(e);
    }

private:
    bool IsPlainAccelerator(const QKeyEvent& e) const
    {
        // Alt, Ctrl or Meta held means the key is not plain; Alt with the letter goes on to
        // QMessageBox, which presses the button.
        if (e.modifiers() & (Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier))
            return false;
        for (QAbstractButton* button : buttons()) {
            const QKeySequence shortcut = button->shortcut();
            // Only the first key of each shortcut is compared; buttons with no shortcut are
            // skipped.
            if (!shortcut.isEmpty() && shortcut[0].key() == e.key())
                return true;
        }
        return false;
    }

    bool m_guarded;
};

QString ButtonText(int id)
{
    return QString::fromStdString(LoadString(id));
}

}  // namespace

// YesNoDefaultNo and YesNoExport leave the switch and answer No, as does any value outside the
// listed ones.
MsgResult DefaultAnswer(MsgButtons buttons)
{
    switch (buttons) {
    case MsgButtons::Ok: return MsgResult::Ok;
    case MsgButtons::YesNo: return MsgResult::Yes;
    case MsgButtons::YesCancel: return MsgResult::Cancel;
    case MsgButtons::YesNoDefaultNo:
    case MsgButtons::YesNoExport: break;
    }
    return MsgResult::No;
}

IPrompter& Prompter()
{
    return g_prompter ? *g_prompter : g_qtPrompter;
}

void SetPrompter(IPrompter* prompter)
{
    g_prompter = prompter;
}

// Example: "Text|*.txt;*.log|All|*.*||" splits into Text, *.txt;*.log, All, *.*, "", "", which
// gives "Text (*.txt *.log)" and "All (*)" before the empty description stops. A trailing
// description with no pattern is dropped by the i + 1 bound, and "" yields no filters.
QStringList ToQtNameFilters(const std::string& filter)
{
    QStringList parts = QString::fromStdString(filter).split('|');
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty())
            break;  // "||" ends the list
        QString patterns = parts[i + 1];
        // Qt separates the patterns of one filter with spaces.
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
    CMessageBox box(owner, Guarded(buttons));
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
    // Each pointer stays null unless its button is created; safe is the No or Cancel button that
    // becomes default and escape.
    QPushButton* yes = nullptr;
    QPushButton* exportFirst = nullptr;
    QPushButton* safe = nullptr;
    switch (buttons) {
    case MsgButtons::Ok:
        box.setDefaultButton(box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole));
        break;
    case MsgButtons::YesNo:
        yes = box.addButton(ButtonText(Str::ButtonYes), QMessageBox::YesRole);
        box.addButton(ButtonText(Str::ButtonNo), QMessageBox::NoRole);
        box.setDefaultButton(yes);
        break;
    // No default is set here; the safe button is made default below.
    case MsgButtons::YesCancel:
        yes = box.addButton(ButtonText(Str::ButtonYes), QMessageBox::YesRole);
        safe = box.addButton(ButtonText(Str::ButtonCancel), QMessageBox::RejectRole);
        break;
    case MsgButtons::YesNoDefaultNo:
    case MsgButtons::YesNoExport:
        yes = box.addButton(ButtonText(Str::ButtonYes), QMessageBox::YesRole);
        safe = box.addButton(ButtonText(Str::ButtonNo), QMessageBox::NoRole);
        if (buttons == MsgButtons::YesNoExport)
            exportFirst = box.addButton(ButtonText(Str::ButtonExportFirst), QMessageBox::ActionRole);
        break;
    }
    if (safe) {
        box.setDefaultButton(safe);
        box.setEscapeButton(safe);
    }
    box.exec();
    ActivateOpener(owner);
    // Ok always answers Ok, whatever closed the box.
    if (buttons == MsgButtons::Ok)
        return MsgResult::Ok;
    if (box.clickedButton() == yes)
        return MsgResult::Yes;
    if (exportFirst && box.clickedButton() == exportFirst)
        return MsgResult::Export;
    // Anything other than Yes or Export (No, Cancel, Esc, the close box) answers Cancel for
    // YesCancel and No otherwise.
    return buttons == MsgButtons::YesCancel ? MsgResult::Cancel : MsgResult::No;
}

// A cancel leaves paths as it was.
bool IPrompter::RunFilesDialog(QWidget* owner, const FileDialogSpec& spec, QStringList& paths)
{
    QString path;
    if (!RunFileDialog(owner, spec, path))
        return false;
    paths = QStringList{path};
    return true;
}

// The delegation runs the other way here; first() is safe because RunFilesDialog returns true only
// with a non-empty selection.
bool CQtPrompter::RunFileDialog(QWidget* owner, const FileDialogSpec& spec, QString& path)
{
    QStringList paths;
    if (!RunFilesDialog(owner, spec, paths))
        return false;
    path = paths.first();
    return true;
}

bool CQtPrompter::RunFilesDialog(QWidget* owner, const FileDialogSpec& spec, QStringList& paths)
{
    QFileDialog dialog(owner);
    // The desktop's own dialog where the platform offers one (portal or
    // platform theme); Qt's otherwise, made wide enough below.
    dialog.setAcceptMode(spec.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // save takes precedence over folders and several, so any save dialog is AnyFile.
    dialog.setFileMode(spec.save      ? QFileDialog::AnyFile
                       : spec.folders ? QFileDialog::Directory
                       : spec.several ? QFileDialog::ExistingFiles
                                      : QFileDialog::ExistingFile);
    if (spec.folders)
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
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
    // Overwrite confirmation stays on only for a save dialog with confirmOverwrite set.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !(spec.save && spec.confirmOverwrite));
    if (!spec.folder.isEmpty())
        dialog.setDirectory(spec.folder);
    if (!spec.proposedName.isEmpty())
        dialog.selectFile(spec.proposedName);
    // Qt makes its own widgets only once it knows no native dialog will do.
    if (!FitFileColumns(dialog))
        QTimer::singleShot(0, &dialog, [&dialog] { FitFileColumns(dialog); });
    CFrontWindowScope front(&dialog, owner);
    // An accepted dialog with no selection counts as a cancel, so paths is left untouched.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    paths = dialog.selectedFiles();
    return true;
}

MsgResult CScriptedPrompter::ShowMessage(QWidget* owner, const QString& text, MsgIcon icon, MsgButtons buttons,
                                         const QString& detail)
{
    // Each call is recorded before it is answered, including those with Ok only.
    messages.push_back({text, icon, buttons, owner, detail});
    MsgResult answer = DefaultAnswer(buttons);
    if (!answers.empty()) {
        answer = answers.front();
        answers.pop_front();
    }
    // A queued answer is still consumed by an Ok message but replaced: with [No] queued, an Ok
    // message returns Ok and empties the queue.
    if (buttons == MsgButtons::Ok)
        answer = MsgResult::Ok;
    return answer;
}

bool CScriptedPrompter::RunFileDialog(QWidget*, const FileDialogSpec& spec, QString& path)
{
    fileDialogs.push_back(spec);
    // An empty queue and an empty queued name both cancel; the spec is recorded either way.
    if (fileNames.empty())
        return false;
    QString next = fileNames.front();
    fileNames.pop_front();
    if (next.isEmpty())
        return false;
    path = next;
    return true;
}

bool CScriptedPrompter::RunFilesDialog(QWidget* owner, const FileDialogSpec& spec, QStringList& paths)
{
    QString lines;
    if (!RunFileDialog(owner, spec, lines))
        return false;
    // "a\nb\n" gives a and b; a name made only of newlines leaves paths empty and returns false.
    paths = lines.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return !paths.isEmpty();
}
