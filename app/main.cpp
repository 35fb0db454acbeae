// varnholt: the desktop program. It takes no command-line arguments.
#include <QApplication>

#include "app/PelsundApp.h"

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    CPelsundApp app;
    return app.Run();
}
