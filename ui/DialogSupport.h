// What the dialogs share: running a nested dialog as the front window, the
// controls of a template, focus moves and message boxes by string number.
#pragma once

#include <functional>
#include <string>

#include <QString>

#include "res/StringTable.h"
#include "ui/DialogTemplate.h"
#include "ui/Prompter.h"

class QCheckBox;
class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// How often a window that lists a store looks for changes made elsewhere.
constexpr int kFollowFilesIntervalMs = 1000;

// Runs the dialog modally with the front-window register pointing at it, and
// back at opener afterwards. Returns the dialog's result.
int RunModal(QDialog& dialog, QWidget* opener);

// Tests answer modal dialogs without a modal loop: the driver gets the
// initialised dialog, works it and returns its result. Empty restores exec().
using ModalDriver = std::function<int(QDialog&)>;
void SetModalDriver(ModalDriver driver);

class CScopedModalDriver {
public:
    explicit CScopedModalDriver(ModalDriver driver) { SetModalDriver(std::move(driver)); }
    ~CScopedModalDriver() { SetModalDriver({}); }
    CScopedModalDriver(const CScopedModalDriver&) = delete;
    CScopedModalDriver& operator=(const CScopedModalDriver&) = delete;
};

// A string-table text as a QString.
QString Text(int id);
// Message box with a string-table text, owned by the dialog.
MsgResult ShowText(QWidget* owner, int id, MsgIcon icon, MsgButtons buttons = MsgButtons::Ok);

// Moves the focus to a control as the dialog navigation does: an edit box
// gets its text selected.
void FocusControl(QWidget* control);

// Controls placed at their template positions (dialog units). The control id
// becomes the object name, so tests find "1022" and so on. Created in tab order.
// Labels and check boxes widen to their text where the font needs it.
class CTemplateBuilder {
public:
    CTemplateBuilder(QDialog& dialog, int width, int height, const QString& caption);

    const CDialogUnits& Units() const { return m_units; }
    QLabel* Label(const char* text, int x, int y, int width, int height);
    QLineEdit* Edit(int id, int x, int y, int width, int height, QLabel* label = nullptr);
    QPushButton* Button(int id, const char* text, int x, int y, int width, int height);
    QPushButton* DefaultButton(int id, const char* text, int x, int y, int width, int height);
    QCheckBox* CheckBox(int id, const char* text, int x, int y, int width, int height);
    void Place(QWidget& control, int x, int y, int width, int height);
    // The same with a string-table text.
    QLabel* Label(Str::Id text, int x, int y, int width, int height)
    {
        return Label(LoadString(text).c_str(), x, y, width, height);
    }
    QPushButton* Button(int id, Str::Id text, int x, int y, int width, int height)
    {
        return Button(id, LoadString(text).c_str(), x, y, width, height);
    }
    QPushButton* DefaultButton(int id, Str::Id text, int x, int y, int width, int height)
    {
        return DefaultButton(id, LoadString(text).c_str(), x, y, width, height);
    }
    QCheckBox* CheckBox(int id, Str::Id text, int x, int y, int width, int height)
    {
        return CheckBox(id, LoadString(text).c_str(), x, y, width, height);
    }

private:
    static void FitText(QWidget& control);

    QDialog& m_dialog;
    CDialogUnits m_units;
};

// The FTP login fields of the internet settings and of the key creator: the
// same labels in the same order, from the left margin to right (dialog units).
struct FtpLoginFields {
    QLineEdit* ftp;
    QLineEdit* url;
    QLineEdit* user;
    QLineEdit* password;
    QCheckBox* anonymous;
    // Beside the check box, shown while the FTP field holds a plain ftp://
    // URL: the password would go out in clear (object name "1480").
    QLabel* plainNote;
};
FtpLoginFields PlaceFtpLoginFields(CTemplateBuilder& t, int right);

struct KeyCreationResult;
// Tells why publishing failed. An SFTP server whose host key known_hosts
// lacks is a question instead, naming host and fingerprint (default No):
// true when the user trusted the key and it was recorded, so the caller
// publishes again.
bool ShowPublishFailure(QWidget* owner, const KeyCreationResult& result);

std::string ToStd(const QString& text);
QString ToQt(const std::string& text);
// A path as the file system has it (local bytes) and as Qt shows it.
std::string LocalPath(const QString& path);
QString DisplayPath(const std::string& path);
