#include "app/PelsundApp.h"

#include <QApplication>
#include <QString>

#include <openssl/crypto.h>

#include "app/PelsundDlg.h"
#include "app/Repository.h"
#include "app/SingleInstance.h"
#include "net/NetSettings.h"
#include "res/StringTable.h"
#include "ui/DialogTemplate.h"
#include "ui/Prompter.h"
#include "util/MachineAddress.h"

CPelsundApp::CPelsundApp() = default;
CPelsundApp::~CPelsundApp() = default;

void CPelsundApp::RunMainWindow(CPelsundDlg& window)
{
    window.exec();
}

int CPelsundApp::Run()
{
    // Message boxes and file dialogs speak Japanese too.
    QApplication::setFont(DialogFont());
    QApplication::setWindowIcon(AppIcon());

    if (!InitNetwork()) {
        Prompter().ShowMessage(nullptr, QString::fromStdString(LoadString(Str::SocketInitFailed)),
                               MsgIcon::Exclamation, MsgButtons::Ok);
        return 1;
    }
    QCoreApplication::setApplicationName(QStringLiteral("pelsund"));
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);

    int status = 0;
    {
        // A second start has signalled the first here and ends quietly.
        auto guard = std::make_unique<CSingleInstance>();
        if (!guard->SetUp())
            return 0;

        LoadMachineAddress();
        PrepareDataFolders("", m_folders);  // a missing folder shows up as message 105
        SetFolderPaths(m_folders);

        if (!GetRepository()) {
            Prompter().ShowMessage(nullptr, QString::fromStdString(LoadString(Str::ConfigProblem)), MsgIcon::Error,
                                   MsgButtons::Ok);
            status = 1;
        } else {
            auto window = std::make_unique<CPelsundDlg>();
            RegisterBringForwardTarget(window.get());
            RunMainWindow(*window);
            RegisterBringForwardTarget(nullptr);
            DestroyRepository();
            window.reset();
        }
    }  // the guard stops its watcher here
    return status;
}
