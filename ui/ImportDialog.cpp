/*
 * Collects a name and an export file through two edits and a browse button. OnOK copies the fields
 * into members and checks them with CheckImport against the key pair list. On a wrong-passphrase
 * outcome it reads the pair, asks to unlock it and checks again with that passphrase. A failure
 * shows its message and focuses the failing field; success records identifier + ".key" and
 * accepts.
 */
#include "ui/ImportDialog.h"

#include <QLineEdit>
#include <QPushButton>

#include "services/KeyPairs.h"
#include "services/Repository.h"
#include "crypto/KeyFiles.h"
#include "res/StringTable.h"
#include "ui/DialogSupport.h"
#include "ui/PassphraseDlg.h"
#include "util/FileUtil.h"

CImportDialog::CImportDialog(QWidget* parent) : QDialog(parent)
{
    CTemplateBuilder t(*this, 292, 70, Text(Str::ImportCaption));
    QLabel* nameLabel = t.Label(Str::LabelName, 7, 10, 27, 8);
    // The edits start where the Japanese labels end.
    m_nameEdit = t.Edit(1022, 54, 8, 177, 14, nameLabel);
    QLabel* fileLabel = t.Label(Str::LabelFile, 7, 30, 33, 8);
    m_fileEdit = t.Edit(1037, 54, 28, 178, 14, fileLabel);
    QPushButton* browse = t.Button(1038, Str::ButtonBrowse, 235, 28, 50, 14);
    QPushButton* ok = t.DefaultButton(1, "OK", 180, 49, 50, 14);
    QPushButton* cancel = t.Button(2, Str::ButtonCancel, 235, 49, 50, 14);
    connect(browse, &QPushButton::clicked, this, &CImportDialog::OnBrowse);
    connect(ok, &QPushButton::clicked, this, &CImportDialog::OnOK);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_nameEdit->setFocus();
}

void CImportDialog::TakeFields()
{
    m_name = ToStd(m_nameEdit->text());
    m_file = ToStd(m_fileEdit->text());
}

void CImportDialog::OnBrowse()
{
    // Taken first so the typed path is proposed in the file dialog and the typed name is written
    // back unchanged below.
    TakeFields();
    FileDialogSpec spec;
    spec.save = false;
    spec.defaultSuffix = QStringLiteral("exp");
    spec.proposedName = ToQt(m_file);
    spec.filter = LoadString(Str::KeyPairExportFilter);
    QString path;
    // Cancel or an empty path leaves both edits as they were.
    if (!Prompter().RunFileDialog(this, spec, path) || path.isEmpty())
        return;
    m_file = ToStd(path);
    m_nameEdit->setText(ToQt(m_name));
    m_fileEdit->setText(ToQt(m_file));
}

void CImportDialog::Refuse(int message, QLineEdit* control)
{
    ShowText(this, message, MsgIcon::Exclamation);
    FocusControl(control);
}

void CImportDialog::OnOK()
{
    TakeFields();
    CPelsundRepository* repository = GetRepository();
    if (!repository)
        return;
    std::string identifier;
    // Wiped before each check, so a passphrase from an earlier attempt is not kept for a pair that
    // needs none.
    m_passphrase.Wipe();
    Outcome checked = CheckImport(repository->GetKeyPairList(), m_file, m_name, identifier);
    // A protected pair is opened once to check it; it goes in still protected.
    if (checked.message == Str::PassphraseWrong) {
        std::unique_ptr<CKeyPair> pair = CKeyPair::ReadFromFile(m_file);
        bool cancelled = false;
        // When unlocking fails without a cancel, checked keeps the wrong-passphrase outcome and is
        // refused below.
        if (pair && AskToUnlock(this, *pair, BaseName(m_file), nullptr, &cancelled, &m_passphrase))
            checked = CheckImport(repository->GetKeyPairList(), m_file, m_name, identifier, m_passphrase.Text());
        else if (cancelled)
            return FocusControl(m_fileEdit);
    }
    if (!checked.Ok())
        return Refuse(checked.message, checked.field == kImportName ? m_nameEdit : m_fileEdit);
    // The key manager reads this through KeyFileName after the dialog is accepted.
    m_keyFileName = identifier + ".key";
    accept();
}
