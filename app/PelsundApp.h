// The whole life of the desktop program in one call: network and crypto
// library start-up, the single-instance guard, the data folders, the
// repository, the main window until it closes, and the shutdown.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "util/FolderPaths.h"

class CPelsundDlg;
class CPelsundRepository;
class CSingleInstance;
class QTranslator;

class CPelsundApp {
public:
    CPelsundApp();
    virtual ~CPelsundApp();
    CPelsundApp(const CPelsundApp&) = delete;
    CPelsundApp& operator=(const CPelsundApp&) = delete;

    // Needs a QApplication. 0 after a normal run or when another instance
    // runs; 1 after message 103 or 105. The files (absolute paths) are
    // decrypted in turn once the main window runs, or handed to the running
    // instance.
    int Run(const std::vector<std::string>& files = {});

    const DataFolders& Folders() const { return m_folders; }

protected:
    // Runs the main window until the user closes it.
    virtual void RunMainWindow(CPelsundDlg& window);

private:
    void SpeakJapanese();
    // What the start-up changed and the user should know: folders made
    // private, a damaged pins.conf kept aside.
    void TellStartupNotes(CPelsundRepository& repository);

    DataFolders m_folders;
    std::unique_ptr<QTranslator> m_qtTranslator;
};
