// varnholt: the desktop program. Its arguments are files as if they had been
// dropped on the main window: containers are decrypted one by one, other
// files and folders encrypted for destinations chosen then; with --encrypt
// all of them are encrypted.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/PelsundApp.h"
#include "app/SingleInstance.h"
#include "res/StringTable.h"
#include "util/TempFiles.h"

namespace {

// A display to open: X11 or Wayland, or a platform chosen outright
// (QT_QPA_PLATFORM=offscreen, -platform NAME).
bool HasDisplay(int argc, char* argv[])
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return true;
    }
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return true;
    return false;
}

}  // namespace

int main(int argc, char* argv[])
{
    // A kill leaves no temporary file behind.
    InstallTempCleanupOnSignals();
    // Answered before Qt starts, so that they work without a display.
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(LoadString(Str::AppUsage).c_str(), stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("varnholt %s\n%s", VARNHOLT_VERSION, LoadString(Str::VersionNotice).c_str());
            return 0;
        }
    }

    // Without a display Qt aborts with advice to reinstall; say what to use instead.
    if (!HasDisplay(argc, argv)) {
        std::fputs(LoadString(Str::NoDisplay).c_str(), stderr);
        return 1;
    }

    QApplication application(argc, argv);
    // Wayland compositors find the menu entry, and with it the icon, by this id.
    QGuiApplication::setDesktopFileName(QStringLiteral("jp.travik.Varnholt"));
    // Qt has taken its own options (-platform ...) out of the arguments.
    const QStringList arguments = QCoreApplication::arguments();
    std::vector<std::string> files;
    bool encrypt = false;
    bool optionsDone = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (!optionsDone && argument == QStringLiteral("--")) {
            optionsDone = true;
            continue;
        }
        if (!optionsDone && argument == QLatin1String(kEncryptRequest)) {
            encrypt = true;
            continue;
        }
        if (!optionsDone && argument.startsWith(QLatin1Char('-')) && argument.size() > 1) {
            std::fputs(FormatStrings(Str::AppUnknownOption,
                                     {argument.toLocal8Bit().toStdString(), LoadString(Str::AppUsage)})
                           .c_str(),
                       stderr);
            return 2;
        }
        // A running instance works in another folder.
        files.push_back(QFile::encodeName(QDir::cleanPath(QFileInfo(argument).absoluteFilePath())).toStdString());
    }

    // Handed on as the list's first entry, to this process's window or to the running one.
    if (encrypt && !files.empty())
        files.insert(files.begin(), kEncryptRequest);
    CPelsundApp app;
    return app.Run(files);
}
