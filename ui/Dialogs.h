// How the main window and the dialogs open one another. Each call runs its
// dialog modally, keeps the front-window register, and returns when it closes.
#pragma once

#include <memory>
#include <string>

class QWidget;
class CDestination;
struct KeySeen;

// The destination dialog. New (index -1): on OK returns the new destination,
// else nullptr; presetUrl, when not empty, fixes the URL. Modify: edits a copy
// of *existing (index >= 0) and returns it on OK. seen, when given, receives
// the key the dialog read from the URL (unknown when the user overrode the
// check), for the caller to pin once the destination is stored.
std::unique_ptr<CDestination> RunDestinationDialog(QWidget* parent, const CDestination* existing, int index,
                                                   const std::string& presetUrl = {}, KeySeen* seen = nullptr);
// System commands 17 and 18.
void RunKeyManagerDialog(QWidget* parent);
void RunInternetSettingDialog(QWidget* parent);
