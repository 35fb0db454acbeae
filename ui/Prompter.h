// Every message box and file dialog of the program goes through a prompter,
// so tests can answer them without a modal loop.
#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <string>
#include <vector>

class QWidget;

enum class MsgIcon { Error, Question, Exclamation, Information };
// The questions whose Yes trusts a key or loses something have the safe
// answer as default and on Esc, and a plain letter answers none of their
// buttons (their accelerators need Alt):
// YesCancel: "キャンセル" is the default, for a question where only a
// deliberate Yes may go on.
// YesNoDefaultNo: "いいえ" is the default.
// YesNoExport: as YesNoDefaultNo, with a third button "エクスポート..."
// (MsgResult::Export) for saving a copy first.
enum class MsgButtons { Ok, YesNo, YesCancel, YesNoDefaultNo, YesNoExport };
enum class MsgResult { Ok, Yes, No, Cancel, Export };

// The answer of the default button (and of Esc where there is a No or Cancel).
MsgResult DefaultAnswer(MsgButtons buttons);

struct FileDialogSpec {
    bool save = false;
    QString title;           // empty: the platform's caption
    std::string filter;      // "description|pattern|...||" as the string table has it; "" lists every file
    QString defaultSuffix;   // added to a typed name without extension
    QString proposedName;    // file name (or path) the dialog starts with
    QString folder;          // where it starts when proposedName names no folder; empty: the platform's choice
    bool confirmOverwrite = true;  // save dialogs only
    bool several = false;    // open dialogs: more than one file may be chosen
    bool folders = false;    // open dialogs: a folder is chosen, not a file
};

class IPrompter {
public:
    virtual ~IPrompter() = default;
    // Caption "Varnholt" (string 106). Text and detail show as plain text,
    // whatever they hold; an empty detail shows nothing.
    virtual MsgResult ShowMessage(QWidget* owner, const QString& text, MsgIcon icon, MsgButtons buttons,
                                  const QString& detail = {}) = 0;
    // True with the chosen path; false when cancelled. The dialog is the front
    // window while it runs.
    virtual bool RunFileDialog(QWidget* owner, const FileDialogSpec& spec, QString& path) = 0;
    // The same for an open dialog where several files may be chosen
    // (spec.several); one chosen file by default.
    virtual bool RunFilesDialog(QWidget* owner, const FileDialogSpec& spec, QStringList& paths);
};

// The prompter in force (the Qt one unless a test set another).
IPrompter& Prompter();
void SetPrompter(IPrompter* prompter);  // nullptr restores the Qt one

// "desc|pat|desc|pat||" as Qt name filters; "*.*" means every file.
QStringList ToQtNameFilters(const std::string& filter);

// Real QMessageBox / QFileDialog: the desktop's file dialog where the
// platform offers one, else Qt's own, sized so its columns can be read.
class CQtPrompter : public IPrompter {
public:
    MsgResult ShowMessage(QWidget* owner, const QString& text, MsgIcon icon, MsgButtons buttons,
                          const QString& detail = {}) override;
    bool RunFileDialog(QWidget* owner, const FileDialogSpec& spec, QString& path) override;
    bool RunFilesDialog(QWidget* owner, const FileDialogSpec& spec, QStringList& paths) override;
};

// Records every question and answers from queues; an empty queue answers
// as the default button does (DefaultAnswer) and cancels file dialogs.
class CScriptedPrompter : public IPrompter {
public:
    struct Message {
        QString text;
        MsgIcon icon;
        MsgButtons buttons;
        QWidget* owner;
        QString detail;
    };
    MsgResult ShowMessage(QWidget* owner, const QString& text, MsgIcon icon, MsgButtons buttons,
                          const QString& detail = {}) override;
    bool RunFileDialog(QWidget* owner, const FileDialogSpec& spec, QString& path) override;
    // The next file name may hold several paths, one a line.
    bool RunFilesDialog(QWidget* owner, const FileDialogSpec& spec, QStringList& paths) override;

    void SetNextAnswer(MsgResult answer) { answers.push_back(answer); }
    // An empty path cancels the dialog.
    void SetNextFileName(const QString& path) { fileNames.push_back(path); }

    std::deque<MsgResult> answers;
    std::deque<QString> fileNames;
    std::vector<Message> messages;
    std::vector<FileDialogSpec> fileDialogs;
};

// Installs a scripted prompter for one scope.
class CScopedPrompter {
public:
    explicit CScopedPrompter(IPrompter* prompter) { SetPrompter(prompter); }
    ~CScopedPrompter() { SetPrompter(nullptr); }
};
