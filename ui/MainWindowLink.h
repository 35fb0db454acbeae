// What dialogs need of the main window, without depending on it.
#pragma once

class CDestination;
struct KeySeen;

class IMainWindowLink {
public:
    virtual ~IMainWindowLink() = default;
    // Adds to the destination list above the selected row (at the top with
    // no selection), pins the key the user was shown, selects it and says
    // why when it fails: the main window's Add.
    virtual void AddDestinationAtSelection(const CDestination& destination, const KeySeen& seen) = 0;
};

// The running main window registers itself (nullptr when none).
void RegisterMainWindowLink(IMainWindowLink* link);
IMainWindowLink* MainWindowLink();
