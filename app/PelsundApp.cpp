#include "app/PelsundApp.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QString>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>
#include <openssl/crypto.h>

#include "services/LongTask.h"
#include "app/PelsundDlg.h"
#include "services/Repository.h"
#include "app/SingleInstance.h"
#include "net/NetSettings.h"
#include "res/StringTable.h"
#include "ui/DialogTemplate.h"
#include "ui/Prompter.h"
#include "util/MachineAddress.h"

CPelsundApp::CPelsundApp() = default;

CPelsundApp::~CPelsundApp()
{
    if (m_qtTranslator)
        QCoreApplication::removeTranslator(m_qtTranslator.get());
}

void CPelsundApp::SpeakJapanese()
{
    // Qt's own texts (file dialogs, context menus) in Japanese too, whatever
    // the user's locale; without the translation they stay English.
    const QLocale japanese(QLocale::Japanese, QLocale::Japan);
    QLocale::setDefault(japanese);
    auto translator = std::make_unique<QTranslator>();
    if (translator->load(japanese, QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator.get());
        m_qtTranslator = std::move(translator);
    }
    // Message boxes and file dialogs take the Japanese UI font.
    QApplication::setFont(DialogFont());
}

void CPelsundApp::TellStartupNotes(CPelsundRepository& repository)
{
    for (const std::string& folder : m_folders.tightened)
        Prompter().ShowMessage(nullptr, QString::fromStdString(LoadString(Str::FolderMadePrivate)),
                               MsgIcon::Information, MsgButtons::Ok, QString::fromStdString(folder));
    const std::string aside = repository.GetKeyPinList().TakeSetAside();
    if (!aside.empty())
        Prompter().ShowMessage(nullptr, QString::fromStdString(FormatString(Str::PinsSetAside, aside)),
                               MsgIcon::Exclamation, MsgButtons::Ok);
}

void CPelsundApp::RunMainWindow(CPelsundDlg& window)
{
    window.exec();
}

int CPelsundApp::Run(const std::vector<std::string>& files)
{
    SpeakJapanese();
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
        // A second start has signalled the first here, handed over its files,
        // and ends quietly.
        auto guard = std::make_unique<CSingleInstance>();
        if (!guard->SetUp(files))
            return 0;

        LoadMachineAddress();
        // A folder that cannot be prepared shows up as message 105, with what is in the way.
        const bool prepared = PrepareDataFolders("", m_folders, StoreFileNames());
        SetFolderPaths(m_folders);

        CPelsundRepository* repository = prepared ? GetRepository() : nullptr;
        if (!repository) {
            const FileFailure& why = prepared ? RepositoryFailure() : m_folders.failure;
            Prompter().ShowMessage(nullptr, QString::fromStdString(LoadString(Str::ConfigProblem)), MsgIcon::Error,
                                   MsgButtons::Ok, QString::fromStdString(why.Text()));
            status = 1;
        } else {
            TellStartupNotes(*repository);
            auto window = std::make_unique<CPelsundDlg>();
            RegisterBringForwardTarget(window.get());
            if (!files.empty()) {
                // Once the window shows, as if they had been dropped on it one by one.
                CPelsundDlg* target = window.get();
                QMetaObject::invokeMethod(
                    target, [target, files] { target->OpenFiles(files); }, Qt::QueuedConnection);
            }
            RunMainWindow(*window);
            RegisterBringForwardTarget(nullptr);
            DestroyRepository();
            window.reset();
        }
    }  // the guard stops its watcher here
    // A download left running after Cancel ends on its own time-outs. Waiting
    // that long would keep a closed program alive; ending normally would pull
    // the libraries from under it.
    if (!WaitForAbandonedTasks(std::chrono::seconds(2))) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
