// What the dialog tests share: a Qt application on the offscreen platform, a
// data folder with the repository loaded from it, scripted message boxes and
// file dialogs, and a recorder of the front-window register.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>

#include "services/Repository.h"
#include "res/StringTable.h"
#include "tests/support/TestDataDir.h"
#include "ui/FrontWindow.h"
#include "ui/Prompter.h"

// Remembers every window the register was set to.
class CFrontWindowRecorder : public IFrontWindowHolder {
public:
    CFrontWindowRecorder() { RegisterFrontWindowHolder(this); }
    ~CFrontWindowRecorder() override { RegisterFrontWindowHolder(nullptr); }
    QWidget* FrontWindow() const override { return current; }
    void SetFrontWindow(QWidget* window) override
    {
        current = window;
        history.push_back(window);
    }
    QWidget* current = nullptr;
    std::vector<QWidget*> history;
};

class DialogTest : public ::testing::Test {
protected:
    DialogTest();
    ~DialogTest() override;

    CPelsundRepository& Repo();
    // The texts of the message boxes shown so far, as string-table numbers
    // where they are one (-1 otherwise).
    std::vector<int> MessageIds() const;
    std::string Keys() const { return data.Folders().keys; }
    // Internet settings that publish at ftpUrl as carol (password "pw") and
    // read back from url; saved.
    void SetPublishing(const std::string& ftpUrl, const std::string& url);

    TestDataDir data;
    CScriptedPrompter prompter;
    CFrontWindowRecorder front;

private:
    CScopedPrompter m_scope{&prompter};
};

// A case's text as part of a test name: letters and digits, "_" for the rest,
// "empty" for nothing.
std::string Slug(const std::string& text);

// The string-table number of a text, -1 when it is none.
int TextId(const QString& text);

template <typename T = QWidget>
T* Control(QWidget& dialog, int id)
{
    T* control = dialog.findChild<T*>(QString::number(id));
    EXPECT_NE(control, nullptr) << "control " << id;
    return control;
}

void SetText(QWidget& dialog, int id, const std::string& text);
std::string GetText(QWidget& dialog, int id);
void Click(QWidget& dialog, int id);
// The note beside the FTP field (1480) of a dialog with the publishing
// fields: shown for ftp:// only, following what is typed, inside the dialog
// and clear of the other controls.
void ExpectPlainFtpNote(QWidget& dialog);
// Shows the dialog and makes it the active window, so focus moves are real.
void ShowActive(QWidget& dialog);
// The object name of the control that has the focus in the dialog.
QString FocusId(QWidget& dialog);
