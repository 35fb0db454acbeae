/*
 * Helpers shared by the dialogs. RunModal keeps a dialog as the front window while it runs,
 * through exec or through a replaceable driver. CTemplateBuilder creates controls on a dialog at
 * positions in template units, converted through the units derived from the dialog font, and
 * widens texts that do not fit. The file also holds the conversions between Qt and std strings and
 * file names, the common layout of the FTP login fields, and the report of a failed key
 * publication, which can record an unknown SSH host key after asking.
 */
#include "ui/DialogSupport.h"

#include <QFile>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QPushButton>

#include "res/StringTable.h"
#include "services/HostKeys.h"
#include "services/KeyCreation.h"
#include "services/Settings.h"
#include "ui/FrontWindow.h"

namespace {
// Empty until SetModalDriver sets it; while empty, RunModal uses exec.
ModalDriver g_driver;
}

int RunModal(QDialog& dialog, QWidget* opener)
{
    // The scope lives until return, so the dialog is the front window for the whole run, whichever
    // way it is driven.
    CFrontWindowScope front(&dialog, opener);
    if (g_driver)
        return g_driver(dialog);
    return dialog.exec();
}

void SetModalDriver(ModalDriver driver)
{
    // Passing an empty driver restores exec.
    g_driver = std::move(driver);
}

QString Text(int id)
{
    return QString::fromStdString(LoadString(id));
}

MsgResult ShowText(QWidget* owner, int id, MsgIcon icon, MsgButtons buttons)
{
    return Prompter().ShowMessage(owner, Text(id), icon, buttons);
}

void FocusControl(QWidget* control)
{
    if (!control)
        return;
    // Tab focus reason, and a line edit gets its text selected, so typing replaces the text that
    // was refused.
    control->setFocus(Qt::TabFocusReason);
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        edit->selectAll();
}

CTemplateBuilder::CTemplateBuilder(QDialog& dialog, int width, int height, const QString& caption)
    : m_dialog(dialog), m_units(DialogFont())
{
    // The dialog is sized and captioned from the template width and height before any control is
    // placed.
    ApplyTemplate(dialog, m_units, width, height, caption);
}

void CTemplateBuilder::Place(QWidget& control, int x, int y, int width, int height)
{
    ::Place(control, m_units, x, y, width, height);
}

// The Japanese fonts here are wider than the ones the templates were drawn
// for: a text never gets cut, its control grows to the right instead.
void CTemplateBuilder::FitText(QWidget& control)
{
    // Other controls, such as check boxes, are measured by their size hint.
    int needed = control.sizeHint().width();
    // A label shows its "&" as a mnemonic once it has a buddy.
    if (auto* label = qobject_cast<QLabel*>(&control))
        needed = label->fontMetrics().horizontalAdvance(QString(label->text()).remove('&')) + 1;
    // FitText only ever widens, and only to the right; the height is kept.
    if (needed > control.width())
        control.resize(needed, control.height());
}

QLabel* CTemplateBuilder::Label(const char* text, int x, int y, int width, int height)
{
    auto* label = new QLabel(QString::fromUtf8(text), &m_dialog);
    // Some labels later show a name or a date: never as markup.
    label->setTextFormat(Qt::PlainText);
    Place(*label, x, y, width, height);
    // Runs after Place, so the needed width is compared with the placed width.
    FitText(*label);
    return label;
}

QLineEdit* CTemplateBuilder::Edit(int id, int x, int y, int width, int height, QLabel* label)
{
    auto* edit = new QLineEdit(&m_dialog);
    // The numeric id becomes the object name, by which the control can be looked up.
    edit->setObjectName(QString::number(id));
    // A single-line field keeps what comes before a pasted line break: a line
    // end could never be stored in the configuration files.
    QObject::connect(edit, &QLineEdit::textChanged, edit, [edit](const QString& text) {
        // For example, pasting "abc\r\ndef" leaves "abc". setText fires textChanged again, but the
        // shortened text has no line break, so it stops there.
        qsizetype end = text.indexOf(QRegularExpression(QStringLiteral("[\\r\\n]")));
        if (end >= 0)
            edit->setText(text.left(end));
    });
    Place(*edit, x, y, width, height);
    if (label)
        label->setBuddy(edit);
    return edit;
}

QPushButton* CTemplateBuilder::Button(int id, const char* text, int x, int y, int width, int height)
{
    auto* button = new QPushButton(QString::fromUtf8(text), &m_dialog);
    button->setObjectName(QString::number(id));
    Place(*button, x, y, width, height);
    return button;
}

QPushButton* CTemplateBuilder::DefaultButton(int id, const char* text, int x, int y, int width, int height)
{
    QPushButton* button = Button(id, text, x, y, width, height);
    // Enter presses this button while it is enabled.
    button->setDefault(true);
    return button;
}

QCheckBox* CTemplateBuilder::CheckBox(int id, const char* text, int x, int y, int width, int height)
{
    auto* box = new QCheckBox(QString::fromUtf8(text), &m_dialog);
    box->setObjectName(QString::number(id));
    Place(*box, x, y, width, height);
    // A check box is widened by its size hint, text and box together.
    FitText(*box);
    return box;
}

std::string ToStd(const QString& text)
{
    return text.toStdString();
}

QString ToQt(const std::string& text)
{
    return QString::fromStdString(text);
}

std::string LocalPath(const QString& path)
{
    // encodeName uses the local 8-bit file name encoding; DisplayPath reverses it.
    return QFile::encodeName(path).toStdString();
}

QString DisplayPath(const std::string& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

// right is the right edge, in template units, that the wide fields end at. With right 252, the
// password label sits at 124, the user field spans from 54 at a width of 64, and the password
// field spans from 178 at a width of 74, ending at 252.
FtpLoginFields PlaceFtpLoginFields(CTemplateBuilder& t, int right)
{
    // The password field keeps its width; the user field takes what is left.
    const int passwordLabelX = right - 128;
    FtpLoginFields f;
    QLabel* ftpLabel = t.Label("FTP(&F)", 7, 9, 44, 8);
    f.ftp = t.Edit(1015, 54, 7, right - 54, 14, ftpLabel);
    QLabel* urlLabel = t.Label("URL(&U)", 7, 28, 44, 8);
    f.url = t.Edit(1019, 54, 26, right - 54, 14, urlLabel);
    QLabel* userLabel = t.Label(Str::LabelUserId, 7, 47, 46, 8);
    f.user = t.Edit(1016, 54, 45, passwordLabelX - 6 - 54, 14, userLabel);
    QLabel* passwordLabel = t.Label(Str::LabelPassword, passwordLabelX, 47, 52, 8);
    f.password = t.Edit(1017, right - 74, 45, 74, 14, passwordLabel);
    f.password->setEchoMode(QLineEdit::Password);
    f.anonymous = t.CheckBox(1018, Str::CheckAnonymous, 54, 63, 80, 10);
    // The free room right of the check box, two lines high: no other control moves.
    f.plainNote = t.Label(Str::FtpPlainNote, 136, 62, right - 136, 17);
    f.plainNote->setObjectName(QStringLiteral("1480"));
    f.plainNote->setWordWrap(true);
    t.Place(*f.plainNote, 136, 62, right - 136, 17);  // wraps instead of growing
    f.plainNote->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QLabel* note = f.plainNote;
    // The note is visible only while the FTP field holds a plain FTP URL, as IsPlainFtpUrl judges
    // it.
    auto follow = [note](const QString& text) { note->setVisible(IsPlainFtpUrl(ToStd(text))); };
    QObject::connect(f.ftp, &QLineEdit::textChanged, note, follow);
    // Called once by hand, because textChanged has not fired for the initial text.
    follow(f.ftp->text());
    return f;
}

bool ShowPublishFailure(QWidget* owner, const KeyCreationResult& result)
{
    // An unknown host key is the one case that can end in true: only when the user says Yes and
    // the key is recorded.
    if (result.unknownHostKey) {
        const SshHostKey& key = *result.unknownHostKey;
        const QString question =
            ToQt(FormatStrings(Str::SftpHostQuestion, {HostKeyPlace(key), HostKeyFingerprint(key.blob)}));
        if (Prompter().ShowMessage(owner, question, MsgIcon::Question, MsgButtons::YesNoDefaultNo) != MsgResult::Yes)
            return false;
        std::string why;
        // Zero means the key is recorded; otherwise the value is a message id, shown with why as
        // its details.
        const int failed = RecordHostKey(key, why);
        if (failed == 0)
            return true;
        Prompter().ShowMessage(owner, Text(failed), MsgIcon::Error, MsgButtons::Ok, ToQt(why));
        return false;
    }
    // Which host's key differs belongs in the message itself, not in the details.
    if (result.message == Str::SftpHostChanged)
        Prompter().ShowMessage(owner, Text(result.message) + "\n\n" + ToQt(result.detail), MsgIcon::Error,
                               MsgButtons::Ok);
    else
        Prompter().ShowMessage(owner, Text(result.message), MsgIcon::Error, MsgButtons::Ok, ToQt(result.detail));
    // Every other failure is reported and returns false.
    return false;
}
