// The small window that asks for whom files are to be encrypted, when they
// come from outside (the file manager, the command line) rather than through
// the window's own list: every destination with a check box, several may be
// chosen.
#pragma once

#include <string>
#include <vector>

#include <QDialog>

class QListWidget;
class QPushButton;

class CDestinationChooser : public QDialog {
    Q_OBJECT
public:
    // names: the destinations in list order; fileCount: how many files (and
    // folders) are to be encrypted, for the line above the list.
    CDestinationChooser(QWidget* parent, const std::vector<std::string>& names, int fileCount);

    // The checked lines, ascending; after a double click, that line alone.
    const std::vector<int>& Chosen() const { return m_chosen; }
    QListWidget* List() const { return m_list; }

private:
    std::vector<int> CheckedLines() const;
    void UpdateOk();
    void OnOK();

    QListWidget* m_list = nullptr;
    QPushButton* m_ok = nullptr;
    std::vector<int> m_chosen;
};

// Runs the chooser modally as the front window. True with the chosen lines
// (indices into names, ascending, at least one); false after キャンセル,
// Escape or the close box, with chosen left empty. An empty names list shows
// nothing and returns false: the caller tells the user there is no
// destination yet (the window's empty list says how to add one).
bool ChooseDestinations(QWidget* owner, const std::vector<std::string>& names, int fileCount,
                        std::vector<int>& chosen);
