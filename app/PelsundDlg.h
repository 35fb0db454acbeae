// The main window: the destination list, its editing buttons, the encrypt
// button, and a menu with decrypt, key management, internet settings and the
// about box. Files dropped on it are decrypted.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QUrl>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/DoneNotice.h"
#include "app/HelpWindow.h"
#include "config/DestinationList.h"
#include "crypto/FileCrypt.h"
#include "crypto/OsslPtr.h"
#include "services/Outcome.h"
#include "ui/EntryListBox.h"
#include "ui/FrontWindow.h"
#include "services/KeyPins.h"
#include "ui/MainWindowLink.h"



class QMenu;
class QMenuBar;
class QPushButton;
class CEncryptRun;
class CPelsundRepository;
class CPublicKey;
struct KeySeen;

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
    enum Command { CmdAbout = 16, CmdKeyManager = 17, CmdInternetSetting = 18, CmdDecrypt = 19, CmdEncryptFolder = 20 };
    // m_nFileDlgResult values.
    enum { FileDlgOk = 1, FileDlgCancel = 2 };

    // Builds the window from its template, fills the list from the destination
    // list and registers itself as the front-window holder and main-window link.
    explicit CPelsundDlg(QWidget* parent = nullptr);
    ~CPelsundDlg() override;

    CEntryListBox* List() const { return m_list; }
    QPushButton* Button(int id) const;
    QMenuBar* MenuBar() const { return m_menuBar; }
    QMenu* CommandMenu() const { return m_menu; }
    // The row with the selection, -1 when none or several.
    int SelectedRow() const;
    // The destinations selected in the list, in list order.
    std::vector<CDestination> ChosenDestinations() const;
    // Shows the destination list again when its file changed, keeping the
    // selection on the same entry where it still exists.
    void FollowFiles();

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
    // "フォルダを暗号化...": a folder for the selected destinations (for
    // those chosen in the chooser when none is selected).
    void OnEncryptFolderCommand();
    // Encrypts sources for destinations; with no sources, asks for files
    // (a folder with askFolder). Every key is downloaded and accepted first;
    // one file for one destination gets a save dialog, more go into a
    // chosen folder in one task with one progress dialog and a summary.
    void EncryptFor(const std::vector<CDestination>& destinations, std::vector<std::string> sources,
                    bool askFolder);
    // Files and folders given to the program or dropped that are not
    // containers: the chooser asks for their destinations.
    void EncryptGiven(const std::vector<std::string>& sources);
    // Decrypts one container, asking for the output path (AskSavePath).
    void DecryptOne(const QString& containerPath);
    // Restores, raises and activates this window, then the front window.
    void BringForward();
    // Decrypts the containers (known by their first bytes) one after the
    // other as DecryptOne does, and opens the encryption of the other files
    // and folders together (all of them with encrypt). Files that come
    // while a job or another modal window runs wait for it.
    void OpenFiles(const std::vector<std::string>& files, bool encrypt = false);

    // The help window once Help has opened it, else nullptr.
    CHelpWindow* HelpWindow() const { return m_helpWindow; }
    // The confirmation of the last finished job, else nullptr.
    CDoneNotice* DoneNotice() const { return m_doneNotice; }
    // Says that a job wrote writtenFile, and tells the desktop too when the
    // job took long and the user is elsewhere.
    void ReportDone(bool encrypted, const std::string& writtenFile, std::chrono::milliseconds took);
    // Escape, the close box and Ctrl+Q while an encryption or decryption
    // runs ask first; Yes stops the job and ends the window.
    void reject() override;

    QWidget* FrontWindow() const override { return m_pFrontWnd; }
    void SetFrontWindow(QWidget* window) override { m_pFrontWnd = window; }
    void AddDestinationAtSelection(const CDestination& destination, const KeySeen& seen) override;
    bool AskSavePath(const std::string& proposedName, std::string& outputPath) override;
    // Opens a pair under a passphrase for the decryption under way: with the
    // key kept for the session, else by asking. Cancel counts as the save
    // dialog's.
    bool UnlockKeyPair(CKeyPair& pair) override;
    int FileDlgResult() const { return m_nFileDlgResult; }

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    // Keeps a second command from starting while one runs (a drop, say).
    class CBusyScope {
    public:
        explicit CBusyScope(bool& busy) : m_busy(busy) { m_busy = true; }
        ~CBusyScope() { m_busy = false; }

    private:
        bool& m_busy;
    };
    // A destination whose key was downloaded and accepted for this run.
    struct ReadyDestination {
        CDestination destination;
        std::shared_ptr<CPublicKey> key;
        PinCheck check;
    };
    // The destinations ticked in the chooser, in list order; none after
    // キャンセル or when the list is empty (which is said).
    std::vector<CDestination> AskDestinations(int fileCount);
    // The key the destination's URL serves now; nullptr after saying why not.
    std::unique_ptr<CPublicKey> DownloadDestinationKey(const std::string& url);
    // One file (or folder) for one destination, through its save dialog.
    void EncryptOne(const ReadyDestination& ready, const std::string& sourcePath);
    // The run's pending jobs in one task; why receives each failure's reason.
    void RunEncryption(CEncryptRun& run, std::vector<ReadyDestination>& ready, std::vector<std::string>& why);
    void ShowRunSummary(const CEncryptRun& run, const std::vector<std::string>& why, bool cancelled,
                        std::chrono::milliseconds took);
    // After a decrypted folder archive was saved: offers to extract it.
    void OfferExtraction(const std::string& archive);
    void BuildControls();
    void FillList();
    void SelectRow(int row);
    // A copy of the selected entry: what the user chose, found again by content.
    std::optional<CDestination> SelectedDestination() const;
    void ShowList(const CDestinationList& list, int row);
    // Shows the list after a change, and why when the change failed.
    bool ShowOutcome(const CDestinationList& list, const Outcome& outcome, int row);
    void MoveSelected(int step);
    // The cause of a failure, when known, goes in the box's detailed text.
    void ShowError(int stringId, const std::string& cause = {});
    CDestinationList* Destinations() const;
    // Whether the downloaded key may be used for the destination: the one
    // pinned for its URL, or one the user confirmed (a first one after
    // seeing its fingerprint, a changed one after vouching for it). check
    // receives what SettleDestinationKey records once the file is encrypted.
    bool AcceptDestinationKey(CPelsundRepository& repository, const std::string& name, const std::string& url,
                              const CPublicKey& key, PinCheck& check);
    void SettleDestinationKey(CPelsundRepository& repository, const std::string& url, const PinCheck& check);
    void ShowPinsSetAside(CPelsundRepository& repository);
    void DecryptWaitingFiles();
    // Enables the buttons that can act on the selection (and at its place).
    void UpdateButtons();
    // Each row's tooltip: its URL and whether its key is pinned.
    void ShowRowTips(const CDestinationList& list);
    bool MayQuit();

    QMenuBar* m_menuBar = nullptr;
    QMenu* m_menu = nullptr;
    CEntryListBox* m_list = nullptr;
    QPointer<QWidget> m_pFrontWnd;
    QPointer<CHelpWindow> m_helpWindow;
    QPointer<CDoneNotice> m_doneNotice;
    int m_nFileDlgResult = FileDlgOk;
    std::string m_decryptingPath;  // the container of the decryption under way
    // Private keys the user chose to keep unlocked for this session, by identifier.
    std::map<std::string, EvpPkeyPtr> m_unlockedKeys;
    // Given on a command line or dropped, not yet handled: a container to
    // decrypt, or files to encrypt together.
    struct WaitingWork {
        std::vector<std::string> files;
        bool encrypt = false;
    };
    std::deque<WaitingWork> m_waitingFiles;
    bool m_openingFiles = false;
    bool m_retryScheduled = false;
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
