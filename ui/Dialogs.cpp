// The entry points by which the main window opens the dialogs.
#include "ui/Dialogs.h"

#include "services/Repository.h"
#include "config/DestinationList.h"
#include "ui/DestinationDlg.h"
#include "ui/DialogSupport.h"
#include "ui/InternetSettingDlg.h"
#include "ui/KeyManagerDlg.h"

std::unique_ptr<CDestination> RunDestinationDialog(QWidget* parent, const CDestination* existing, int index,
                                                   const std::string& presetUrl, KeySeen* seen)
{
    // Without the repository no dialog opens and the caller gets nullptr, as for Cancel.
    if (!GetRepository())
        return nullptr;
    // The dialog edits a new copy, so *existing is untouched on Cancel; with no existing entry the
    // index is forced to -1, which makes it a new destination.
    std::unique_ptr<CDestination> copy;
    if (existing)
        copy = std::make_unique<CDestination>(existing->name, existing->url);
    else
        index = -1;
    CDestinationDlg dialog(parent, std::move(copy), index, presetUrl);
    if (RunModal(dialog, parent) != QDialog::Accepted)
        return nullptr;
    // seen is written only after OK.
    if (seen)
        *seen = dialog.CheckedKey();
    return dialog.TakeDestination();
}

void RunKeyManagerDialog(QWidget* parent)
{
    // Without the repository nothing opens and nothing is reported.
    if (!GetRepository())
        return;
    CKeyManagerDlg dialog(parent);
    RunModal(dialog, parent);
}

void RunInternetSettingDialog(QWidget* parent)
{
    if (!GetRepository())
        return;
    CInternetSettingDlg dialog(parent);
    RunModal(dialog, parent);
}
