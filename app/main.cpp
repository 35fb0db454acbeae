// varnholt: the desktop program. Its arguments are containers to decrypt, as
// if they had been dropped on the main window one by one.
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
    bool optionsDone = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (!optionsDone && argument == QStringLiteral("--")) {
            optionsDone = true;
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

    CPelsundApp app;
    return app.Run(files);
}
