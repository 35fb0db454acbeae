// The user's key pairs: list, create, import, delete, properties (rename and
// export) and reordering. The list box mirrors the key pair list line for line.
#pragma once

#include <string>

#include <QDialog>

class QListWidget;
class QPushButton;

class CKeyManagerDlg : public QDialog {
    Q_OBJECT
public:
    explicit CKeyManagerDlg(QWidget* parent);

    // Inserts an entry (key file name relative to the keys folder) above the
    // selected line, or at the top, and selects it. The entry stays listed even
    // when keys.conf cannot be written; false then.
    bool AddKeyPairEntry(const std::string& name, const std::string& keyFile);

    // The selected line, -1 with none.
    int SelectedLine() const;

public slots:
    void OnCreate();
    void OnImport();
    void OnDelete();
    void OnProperty();
    void OnUp();
    void OnDown();

private:
    void SelectLine(int line);
    void MoveLine(int from, int to);

    QListWidget* m_list = nullptr;
    QPushButton* m_up = nullptr;
    QPushButton* m_down = nullptr;
};
