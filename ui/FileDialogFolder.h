// Where the file dialogs start: the folder in which the user last chose a
// file during this run, else the home folder, never the program's working
// folder.
#pragma once

#include <QString>

#include "ui/Prompter.h"

QString StartFolder();
void RememberFolderOf(const QString& chosenPath);
// Forgets the folder (a new run, a test).
void ForgetStartFolder();

// Runs the file dialog through the prompter, starting in StartFolder() unless
// the dialog is given its folder, and remembers the folder of the chosen file.
bool ChooseFile(QWidget* owner, FileDialogSpec spec, QString& path);
// The same where several files may be chosen.
bool ChooseFiles(QWidget* owner, FileDialogSpec spec, QStringList& paths);
