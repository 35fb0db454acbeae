// varnholt: the desktop program. It takes no command-line arguments.
#include <QApplication>

#include "app/PelsundApp.h"
#include "util/TempFiles.h"

int main(int argc, char* argv[])
{
    // A kill leaves no temporary file behind.
    InstallTempCleanupOnSignals();
    QApplication application(argc, argv);
    CPelsundApp app;
    return app.Run();
}
