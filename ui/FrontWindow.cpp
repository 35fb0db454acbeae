#include "ui/FrontWindow.h"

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
}
