// What dialogs need of the main window, without depending on it.
#pragma once

#include <memory>

class CDestination;

class IMainWindowLink {
public:
    virtual ~IMainWindowLink() = default;
    // Inserts into the destination list and its list box at the selected row
    // (0 with no selection) and selects it: the main window's Add.
    virtual void InsertDestinationAtSelection(std::unique_ptr<CDestination> destination) = 0;
};

// The running main window registers itself (nullptr when none).
void RegisterMainWindowLink(IMainWindowLink* link);
IMainWindowLink* MainWindowLink();
