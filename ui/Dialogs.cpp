// Placeholder until the dialogs land: each entry point says so and does nothing.
#include "ui/Dialogs.h"

#include <QString>

#include "config/DestinationList.h"
#include "ui/Prompter.h"

namespace {
void NotYet(QWidget* parent)
{
    Prompter().ShowMessage(parent, QStringLiteral("この機能は準備中です"), MsgIcon::Information, MsgButtons::Ok);
}
}  // namespace

std::unique_ptr<CDestination> RunDestinationDialog(QWidget* parent, const CDestination*, int, const std::string&)
{
    NotYet(parent);
    return nullptr;
}

void RunKeyManagerDialog(QWidget* parent)
{
    NotYet(parent);
}

void RunInternetSettingDialog(QWidget* parent)
{
    NotYet(parent);
}
