// The main window: the destination list, its editing buttons, the encrypt
// button, and a menu with decrypt, key management, internet settings and the
// about box. Files dropped on it are decrypted.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QUrl>
#include <memory>
#include <string>

#include "crypto/FileCrypt.h"
#include "ui/FrontWindow.h"
#include "ui/MainWindowLink.h"

class QListWidget;
class QMenu;
class QMenuBar;
class QPushButton;
class CDestinationList;

class CPelsundDlg : public QDialog, public IFrontWindowHolder, public IMainWindowLink, public ISavePathAsker {
    Q_OBJECT

public:
    // Control ids of the window's template.
    enum Control {
        IdList = 1000,
        IdEncrypt = 1002,
        IdAdd = 1003,
        IdModify = 1004,
        IdDelete = 1005,
        IdExit = 1006,
        IdUp = 1007,
        IdDown = 1008,
        IdHelp = 57670,
    };
    // Menu command numbers.
    enum Command { CmdAbout = 16, CmdKeyManager = 17, CmdInternetSetting = 18, CmdDecrypt = 19 };
    // m_nFileDlgResult values.
    enum { FileDlgOk = 1, FileDlgCancel = 2 };

    // Builds the window from its template, fills the list from the destination
    // list and registers itself as the front-window holder and main-window link.
    explicit CPelsundDlg(QWidget* parent = nullptr);
    ~CPelsundDlg() override;

    QListWidget* List() const { return m_list; }
    QPushButton* Button(int id) const;
    QMenuBar* MenuBar() const { return m_menuBar; }
    QMenu* CommandMenu() const { return m_menu; }
    // The row with the selection, -1 when none.
    int SelectedRow() const;

    // Button handlers.
    void OnEncrypt();
    void OnAdd();
    void OnModify();
    void OnDelete();
    void OnMoveUp();
    void OnMoveDown();
    void OnHelp();
    // Menu commands by number; unknown numbers are ignored.
    void OnSysCommand(int command);
    void OnDecryptCommand();
    // Decrypts one container, asking for the output path (AskSavePath).
    void DecryptOne(const QString& containerPath);
    // Restores, raises and activates this window, then the front window.
    void BringForward();

    QWidget* FrontWindow() const override { return m_pFrontWnd; }
    void SetFrontWindow(QWidget* window) override { m_pFrontWnd = window; }
    void InsertDestinationAtSelection(std::unique_ptr<CDestination> destination) override;
    bool AskSavePath(const std::string& proposedName, std::string& outputPath) override;
    int FileDlgResult() const { return m_nFileDlgResult; }

protected:
    bool event(QEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    void BuildControls();
    void FillList();
    void SelectRow(int row);
    // The cause of a failure, when known, goes in the box's detailed text.
    void ShowError(int stringId, const std::string& cause = {});
    CDestinationList* Destinations() const;

    QMenuBar* m_menuBar = nullptr;
    QMenu* m_menu = nullptr;
    QListWidget* m_list = nullptr;
    QPointer<QWidget> m_pFrontWnd;
    int m_nFileDlgResult = FileDlgOk;
    std::string m_decryptingPath;  // the container of the decryption under way
    bool m_busy = false;           // an encryption or decryption runs
};

// The command menu's entries in order: decrypt, key management, internet
// settings and, only when aboutText is not empty, a separator and the about
// box. Each action carries its command number as data.
void FillCommandMenu(QMenu& menu, const std::string& aboutText);

// The help page at the main window's topic, installed beside the program's
// data (<prefix>/share/varnholt/help); an empty URL when it is missing.
QUrl HelpUrl();

// The window icons (large 128, small 135).
QIcon AppIcon();
