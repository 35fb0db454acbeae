/*
 * Holds one global holder pointer. CFrontWindowScope points the holder at the shown window on
 * construction and back at the opener on destruction; with no holder registered the register is
 * left alone.
 */
#include "ui/FrontWindow.h"

#include <QWidget>

namespace {
IFrontWindowHolder* g_holder = nullptr;
}

void RegisterFrontWindowHolder(IFrontWindowHolder* holder)
{
    g_holder = holder;
}

IFrontWindowHolder* FrontWindowHolder()
{
    return g_holder;
}

CFrontWindowScope::CFrontWindowScope(QWidget* shown, QWidget* opener) : m_opener(opener)
{
    if (g_holder)
        g_holder->SetFrontWindow(shown);
}

CFrontWindowScope::~CFrontWindowScope()
{
    if (g_holder)
        g_holder->SetFrontWindow(m_opener);
    // Done even when no holder is registered.
    ActivateOpener(m_opener);
}

void ActivateOpener(QWidget* opener)
{
    QWidget* window = opener ? opener->window() : nullptr;
    // An absent or hidden opener window is not raised.
    if (!window || !window->isVisible())
        return;
    window->raise();
    window->activateWindow();
}
