/*
 * Holds the single registered main window link in a global pointer.
 */
#include "ui/MainWindowLink.h"

namespace {
IMainWindowLink* g_link = nullptr;
}

void RegisterMainWindowLink(IMainWindowLink* link)
{
    g_link = link;
}

IMainWindowLink* MainWindowLink()
{
    return g_link;
}
