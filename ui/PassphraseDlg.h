// The passphrase of a key pair: asked to open it (naming the pair, with the
// choice to keep it open for the session), or chosen anew (typed twice; an
// empty one only after a warning), or changed (the current one first).
#pragma once

#include <string>

#include <QDialog>

#include "crypto/Passphrase.h"

class CKeyPair;
class QCheckBox;
class QLineEdit;

class CPassphraseDlg : public QDialog {
    Q_OBJECT
public:
    enum class Mode { Open, Choose, Change };
    // Control ids: the passphrase (the new one when choosing), its repetition,
    // the current one, the check box "keep unlocked".
    enum { kPassphraseId = 1570, kAgainId = 1571, kCurrentId = 1572, kKeepId = 1573 };

    // subject: what the passphrase opens (the pair's name, or a file), shown
    // when opening; "" otherwise.
    CPassphraseDlg(QWidget* parent, Mode mode, const std::string& subject = {});
    ~CPassphraseDlg() override;

    // What was typed, wiped with the dialog.
    const std::string& Passphrase() const { return m_passphrase.Text(); }
    const std::string& Current() const { return m_current.Text(); }
    bool KeepUnlocked() const;

public slots:
    void accept() override;

private:
    void ClearFields();

    Mode m_mode;
    CPassphrase m_passphrase;
    CPassphrase m_current;
    QLineEdit* m_passphraseEdit = nullptr;
    QLineEdit* m_againEdit = nullptr;
    QLineEdit* m_currentEdit = nullptr;
    QCheckBox* m_keepBox = nullptr;
};

// A new passphrase typed twice in passphrase and again: false after saying
// what is wrong (typed differently; none, and the warning about that not
// answered Yes), with the focus back on passphrase.
bool CheckNewPassphrase(QWidget* owner, QLineEdit* passphrase, QLineEdit* again);

// Asks for the passphrase of a locked pair until it opens it: three tries,
// a message after each wrong one but the last (the caller tells that
// failure). keep (may be null) receives the check box, used (may be null)
// the passphrase that opened it. False when the user cancelled (cancelled
// set) or every try was wrong.
bool AskToUnlock(QWidget* owner, CKeyPair& pair, const std::string& subject, bool* keep = nullptr,
                 bool* cancelled = nullptr, CPassphrase* used = nullptr);
