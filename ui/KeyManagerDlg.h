// The user's key pairs: list, create, import, delete, properties (rename and
// export) and reordering. The list box mirrors the key pair list line for line;
// a double-click opens the properties.
#pragma once

#include "services/Outcome.h"

#include <optional>
#include <string>

#include <QDialog>

#include "config/KeyPairList.h"

class CEntryListBox;
class QPushButton;

class CKeyManagerDlg : public QDialog {
    Q_OBJECT
public:
    explicit CKeyManagerDlg(QWidget* parent);

    // Inserts an entry (key file name relative to the keys folder) above the
    // selected entry, or at the top, and selects it. When keys.conf cannot be
    // written the key file is removed again, the failure shown, and false returned.
    bool AddKeyPairEntry(const std::string& name, const std::string& keyFile);

    // Shows the key pair list again when keys.conf changed elsewhere, keeping
    // the selection on the same entry where it still exists. Only while no
    // dialog of the key manager is open.
    void FollowFiles();

    // The selected line, -1 with none.
    int SelectedLine() const;

public slots:
    void OnCreate();
    void OnImport();
    void OnDelete();
    void OnProperty();
    void OnUp();
    void OnDown();

protected:
    // Delete deletes the selected entry, after the question.
    void keyPressEvent(QKeyEvent* e) override;

private:
    // The buttons that need a line, or a place to move it to, follow the selection.
    void UpdateButtons();
    void SelectLine(int line);
    // A copy of the selected entry: what the user chose, found again by content.
    std::optional<CKeyPairOfConf> SelectedEntry() const;
    void ShowList(const CKeyPairList& list, int line);
    // Shows the list after a change, and why when it failed.
    bool ShowOutcome(const CKeyPairList& list, const Outcome& outcome, int line);
    void MoveSelected(QPushButton* button, int step);

    CEntryListBox* m_list = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_property = nullptr;
    QPushButton* m_up = nullptr;
    QPushButton* m_down = nullptr;
};
