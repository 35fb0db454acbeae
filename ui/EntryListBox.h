// The list box of a list of the data folder (destinations, key pairs): one
// line per entry, showing its name. One line is selected at most, unless the
// owner allows several (Ctrl and Shift click, Shift and the arrows, Ctrl+A).
// An empty list can show a hint in its place.
#pragma once

#include <vector>

#include <QListWidget>

class CListConfFile;
class QLabel;

class CEntryListBox : public QListWidget {
    Q_OBJECT
public:
    explicit CEntryListBox(QWidget* parent, bool multiSelection = false);
    ~CEntryListBox() override;

    // Several lines may be selected at once; switching it off keeps the
    // first selected line only.
    void SetMultiSelection(bool on);
    bool MultiSelection() const;

    // The one selected line: -1 when none is and also when several are, so a
    // command meant for a single entry (modify, delete, up, down) does nothing
    // with several.
    int SelectedLine() const;
    // Every selected line, ascending.
    std::vector<int> SelectedLines() const;
    // Selects this line alone; a line outside the list clears the selection.
    void SelectLine(int line);
    // Selects these lines alone (only the first one without multi selection);
    // lines outside the list are left out.
    void SelectLines(const std::vector<int>& lines);
    // Shows the entries' names and selects line, or the last one when the
    // list got shorter.
    void ShowNames(const CListConfFile& list, int line);
    // Shows the entries' names and selects these lines, as when the list is
    // shown again after a change elsewhere: lines past its end are left out,
    // and when all of them are, the last line is selected. No lines selects
    // none.
    void ShowNames(const CListConfFile& list, const std::vector<int>& lines);
    // Whether the selected line can move by step (-1 up, +1 down); never
    // while several are selected.
    bool CanMove(int step) const;

    // The text shown over the list while it has no line; "" shows nothing.
    void SetEmptyHint(const QString& hint);
    // The hint, visible only while the list is empty.
    QLabel* EmptyHint() const { return m_hint; }

signals:
    // The selection, the lines or their order changed: what the buttons can
    // do may have changed with them.
    void stateChanged();

protected:
    void resizeEvent(QResizeEvent* e) override;
    // Delete and F1 are the window's (delete the entry, help), not a search.
    void keyPressEvent(QKeyEvent* e) override;

private:
    void FillNames(const CListConfFile& list);
    void FollowContent();

    QLabel* m_hint = nullptr;
};
