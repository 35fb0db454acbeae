// The list box of a list of the data folder (destinations, key pairs): one
// line per entry, showing its name, one line selected at most. An empty list
// can show a hint in its place.
#pragma once

#include <QListWidget>

class CListConfFile;
class QLabel;

class CEntryListBox : public QListWidget {
    Q_OBJECT
public:
    explicit CEntryListBox(QWidget* parent);
    ~CEntryListBox() override;

    // The selected line, -1 for none.
    int SelectedLine() const;
    // Selects the line; a line outside the list clears the selection.
    void SelectLine(int line);
    // Shows the entries' names and selects line, or the last one when the
    // list got shorter.
    void ShowNames(const CListConfFile& list, int line);
    // Whether the selected line can move by step (-1 up, +1 down).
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
    void FollowContent();

    QLabel* m_hint = nullptr;
};
