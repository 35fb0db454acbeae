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
#include <cstring>
#include <string>
#include <vector>

#include "app/PelsundApp.h"
#include "app/SingleInstance.h"
#include "res/StringTable.h"
#include "util/TempFiles.h"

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
            std::printf("varnholt %s\n", VARNHOLT_VERSION);
            return 0;
        }
    }

    QApplication application(argc, argv);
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
