/*
 * Asks for passphrases in three modes: Open takes one to unlock a pair and offers to keep it
 * unlocked, Choose takes a new one twice, and Change also asks for the current one. accept copies
 * the typed text into CPassphrase holders and wipes the edits, and the destructor wipes them
 * again. AskToUnlock wraps Open mode with up to three tries. CheckNewPassphrase is a free function
 * that works on any pair of edit boxes.
 */
#include "ui/PassphraseDlg.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "crypto/KeyFiles.h"
#include "res/StringTable.h"
#include "ui/DialogSupport.h"

namespace {

QLineEdit* SecretEdit(CTemplateBuilder& t, int id, int y, QLabel* label)
{
    QLineEdit* edit = t.Edit(id, 100, y, 146, 14, label);
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

// Overwrites what an edit holds before it is emptied.
void WipeEdit(QLineEdit* edit)
{
    if (!edit)
        return;
    edit->setText(QString(edit->text().size(), QChar(' ')));
    edit->clear();
}

}  // namespace

CPassphraseDlg::CPassphraseDlg(QWidget* parent, Mode mode, const std::string& subject)
    : QDialog(parent), m_mode(mode)
{
    // Change mode has an extra row for the current passphrase, hence the taller dialog.
    const int height = mode == Mode::Change ? 84 : 66;
    CTemplateBuilder t(*this, 310, height, Text(Str::PassphraseTitle));
    int y = 7;
    if (mode == Mode::Open) {
        t.Label(FormatString(Str::PassphraseForPair, subject).c_str(), 7, y, 240, 8);
        y += 15;
        m_passphraseEdit = SecretEdit(t, kPassphraseId, y, t.Label(Str::PassphraseCreateLabel, 7, y + 2, 90, 8));
        y += 20;
        m_keepBox = t.CheckBox(kKeepId, Str::KeepUnlockedCheck, 7, y, 240, 10);
        // Unchecked at the start, so a pair stays unlocked only when the user asks for it.
        m_keepBox->setChecked(false);
    } else {
        if (mode == Mode::Change) {
            m_currentEdit = SecretEdit(t, kCurrentId, y, t.Label(Str::PassphraseCurrentLabel, 7, y + 2, 90, 8));
            y += 18;
        }
        const Str::Id label = mode == Mode::Change ? Str::PassphraseNewLabel : Str::PassphraseCreateLabel;
        m_passphraseEdit = SecretEdit(t, kPassphraseId, y, t.Label(label, 7, y + 2, 90, 8));
        y += 18;
        m_againEdit = SecretEdit(t, kAgainId, y, t.Label(Str::PassphraseAgainLabel, 7, y + 2, 90, 8));
    }
    QPushButton* ok = t.DefaultButton(1, "OK", 253, 7, 50, 14);
    QPushButton* cancel = t.Button(2, Str::ButtonCancel, 253, 24, 50, 14);
    connect(ok, &QPushButton::clicked, this, &CPassphraseDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    (m_currentEdit ? m_currentEdit : m_passphraseEdit)->setFocus();
}

CPassphraseDlg::~CPassphraseDlg()
{
    ClearFields();
}

bool CPassphraseDlg::KeepUnlocked() const
{
    return m_keepBox && m_keepBox->isChecked();
}

void CPassphraseDlg::ClearFields()
{
    WipeEdit(m_passphraseEdit);
    WipeEdit(m_againEdit);
    WipeEdit(m_currentEdit);
}

void CPassphraseDlg::accept()
{
    // Wiped before filling, so a second OK after a failed check does not append to the earlier
    // text.
    m_passphrase.Wipe();
    m_current.Wipe();
    m_passphrase.Text().append(ToStd(m_passphraseEdit->text()));
    if (m_currentEdit)
        m_current.Text().append(ToStd(m_currentEdit->text()));
    // Only Choose and Change have a repeat box; when the check fails, the dialog stays open.
    if (m_againEdit && !CheckNewPassphrase(this, m_passphraseEdit, m_againEdit))
        return;
    ClearFields();
    QDialog::accept();
}

bool CheckNewPassphrase(QWidget* owner, QLineEdit* passphrase, QLineEdit* again)
{
    // A mismatch empties only the repeat box and puts the focus back on the first one.
    if (again->text() != passphrase->text()) {
        ShowText(owner, Str::PassphraseMismatch, MsgIcon::Error);
        WipeEdit(again);
        FocusControl(passphrase);
        return false;
    }
    // Without one, whoever copies the key file can open everything sent to it: only on a deliberate Yes.
    if (passphrase->text().isEmpty() &&
        ShowText(owner, Str::PassphraseEmptyWarning, MsgIcon::Exclamation, MsgButtons::YesNoDefaultNo) !=
            MsgResult::Yes) {
        FocusControl(passphrase);
        return false;
    }
    return true;
}

bool AskToUnlock(QWidget* owner, CKeyPair& pair, const std::string& subject, bool* keep, bool* cancelled,
                 CPassphrase* used)
{
    if (cancelled)
        *cancelled = false;
    // Example: two wrong entries each show the wrong passphrase message; a third wrong entry
    // returns false without a message.
    constexpr int kTries = 3;
    for (int tries = 1; tries <= kTries; ++tries) {
        // A new dialog for each try, so no typed text carries over from the last one.
        CPassphraseDlg dialog(owner, CPassphraseDlg::Mode::Open, subject);
        if (RunModal(dialog, owner) != QDialog::Accepted) {
            if (cancelled)
                *cancelled = true;
            return false;
        }
        if (pair.Unlock(dialog.Passphrase())) {
            if (keep)
                *keep = dialog.KeepUnlocked();
            if (used) {
                // Wiped first so it holds only the passphrase that worked.
                used->Wipe();
                used->Text().append(dialog.Passphrase());
            }
            return true;
        }
        // After the last try the caller says what failed.
        if (tries < kTries)
            ShowText(owner, Str::PassphraseWrong, MsgIcon::Error);
    }
    return false;
}
