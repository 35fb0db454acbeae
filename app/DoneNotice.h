// What the window says when an encryption or a decryption has written its
// file: a small window beside it naming the file, with a button that opens
// the file's folder; after a long job the desktop is told too, for a user who
// went on with something else meanwhile.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

// Jobs at least this long are worth a desktop notification.
constexpr std::chrono::seconds kNotifyAfter{10};

// Whether a job that took so long is told to the desktop: only a long one,
// and only when none of the program's windows is active (the user is
// elsewhere and would not see the notice).
bool ShouldNotify(std::chrono::milliseconds took, bool windowActive);

// "暗号化しました:\n<path>" or "復号化しました:\n<path>".
QString DoneText(bool encrypted, const QString& writtenFile);

// Opens a folder in the desktop's file manager (through the desktop portal
// where there is one). Tests put a recorder in its place; empty restores it.
using FolderOpener = std::function<bool(const QString& folder)>;
void SetFolderOpener(FolderOpener opener);
bool OpenFolder(const QString& folder);

// Sends a notification to the desktop (org.freedesktop.Notifications over
// D-Bus); false where there is no such service. Tests put a recorder in its
// place; empty restores it.
using DesktopNotifier = std::function<bool(const QString& title, const QString& body)>;
void SetDesktopNotifier(DesktopNotifier notifier);
bool NotifyDesktop(const QString& title, const QString& body);

// The confirmation window. Not modal: files dropped together go on being
// decrypted while it shows, and it shows the last one.
class CDoneNotice : public QDialog {
    Q_OBJECT
public:
    explicit CDoneNotice(QWidget* parent);

    // Shows what was written where, and brings the window up.
    void ShowDone(bool encrypted, const QString& writtenFile);
    QString Message() const;
    const QString& WrittenFile() const { return m_file; }
    QPushButton* OpenFolderButton() const { return m_open; }

    // Opens the written file's folder; says so when that fails.
    void OnOpenFolder();

private:
    QLabel* m_text = nullptr;
    QPushButton* m_open = nullptr;
    QString m_file;
};
