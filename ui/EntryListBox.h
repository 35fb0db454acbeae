// The list box of a list of the data folder (destinations, key pairs): one
// line per entry, showing its name, one line selected at most.
#pragma once

#include <QListWidget>

class CListConfFile;

class CEntryListBox : public QListWidget {
public:
    explicit CEntryListBox(QWidget* parent);

    // The selected line, -1 for none.
    int SelectedLine() const;
    // Selects the line; a line outside the list clears the selection.
    void SelectLine(int line);
    // Shows the entries' names and selects line, or the last one when the
    // list got shorter.
    void ShowNames(const CListConfFile& list, int line);
    // Whether the selected line can move by step (-1 up, +1 down).
    bool CanMove(int step) const;
};
