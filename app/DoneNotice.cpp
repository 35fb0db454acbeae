/*
 * Reports a finished job in a non-modal window and, after a long job, on the desktop too. Opening
 * a folder and sending a notice each go through a replaceable function held at file scope. When
 * that function is empty, the desktop route is used: QDesktopServices for folders and a D-Bus
 * Notify call for notices. CDoneNotice keeps the last written file, so its Open-folder button acts
 * on that file's folder once ShowDone has run.
 */
#include "app/DoneNotice.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#ifdef VARNHOLT_HAVE_DBUS
#include <QDBusConnection>
#include <QDBusMessage>
#endif

#include "res/StringTable.h"
#include "ui/DialogSupport.h"
#include "ui/Prompter.h"

namespace {

FolderOpener g_folderOpener;
DesktopNotifier g_notifier;

bool OpenFolderOnDesktop(const QString& folder)
{
    // Qt goes through the portal's OpenURI when the program runs sandboxed,
    // else through xdg-open.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

// Returns false without a session bus or in a build without D-Bus; otherwise it returns only
// whether the message was queued.
bool NotifyOverDBus(const QString& title, const QString& body)
{
#ifdef VARNHOLT_HAVE_DBUS
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                       QStringLiteral("/org/freedesktop/Notifications"),
                                       QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout
    call << QString::fromStdString(LoadString(Str::Caption)) << 0u << QStringLiteral("varnholt") << title << body
         << QStringList() << QVariantMap() << -1;
    // Not waited for: a desktop without the service answers nothing useful.
    return bus.send(call);
#else
    Q_UNUSED(title);
    Q_UNUSED(body);
    return false;
#endif
}

}  // namespace

bool ShouldNotify(std::chrono::milliseconds took, bool windowActive)
{
    // Both conditions must hold. With kNotifyAfter at 10 s, a 12000 ms job while no window is
    // active notifies, and exactly 10000 ms also counts. A 9999 ms job does not notify, and no job
    // does while a window is active.
    return !windowActive && took >= kNotifyAfter;
}

QString DoneText(bool encrypted, const QString& writtenFile)
{
    // The path goes unchanged into the encrypted or decrypted string chosen by the flag.
    return ToQt(FormatString(encrypted ? Str::DoneEncrypted : Str::DoneDecrypted, ToStd(writtenFile)));
}

void SetFolderOpener(FolderOpener opener)
{
    g_folderOpener = std::move(opener);
}

bool OpenFolder(const QString& folder)
{
    // An empty hook, as at start or after SetFolderOpener({}), selects the desktop route.
    return g_folderOpener ? g_folderOpener(folder) : OpenFolderOnDesktop(folder);
}

void SetDesktopNotifier(DesktopNotifier notifier)
{
    g_notifier = std::move(notifier);
}

bool NotifyDesktop(const QString& title, const QString& body)
{
    // Same rule as OpenFolder: an empty notifier falls back to the D-Bus call.
    return g_notifier ? g_notifier(title, body) : NotifyOverDBus(title, body);
}

CDoneNotice::CDoneNotice(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(ToQt(LoadString(Str::Caption) + " - " + LoadString(Str::DoneCaption)));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFont(DialogFont());
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("doneText"));
    // Plain text keeps a path that contains "<" or "&" from being read as markup.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text->setWordWrap(true);
    // The label is at least about fifty average characters wide, so a short path does not make a
    // narrow window; longer ones wrap.
    m_text->setMinimumWidth(fontMetrics().averageCharWidth() * 50);
    m_open = new QPushButton(Text(Str::ButtonOpenFolder), this);
    m_open->setObjectName(QStringLiteral("openFolder"));
    m_open->setAutoDefault(false);
    auto* close = new QPushButton(Text(Str::ButtonCloseC), this);
    close->setObjectName(QStringLiteral("close"));
    close->setDefault(true);
    connect(m_open, &QPushButton::clicked, this, &CDoneNotice::OnOpenFolder);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_open);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
    layout->addLayout(buttons);
    // The fixed-size constraint refits the window to its content each time the text changes.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void CDoneNotice::ShowDone(bool encrypted, const QString& writtenFile)
{
    // The raw path is kept for OnOpenFolder; only the shown text uses native separators.
    m_file = writtenFile;
    m_text->setText(DoneText(encrypted, QDir::toNativeSeparators(writtenFile)));
    show();
    raise();
    activateWindow();
    // Focus goes to Close, the default button, so Enter dismisses the notice rather than opening
    // the folder.
    if (auto* close = findChild<QPushButton*>(QStringLiteral("close")))
        close->setFocus();
}

QString CDoneNotice::Message() const
{
    return m_text->text();
}

void CDoneNotice::OnOpenFolder()
{
    // absolutePath gives the folder that holds the file, so /home/u/a.enj gives /home/u. Success
    // closes the notice; failure leaves it open behind an error message.
    if (OpenFolder(QFileInfo(m_file).absolutePath())) {
        accept();
        return;
    }
    Prompter().ShowMessage(this, Text(Str::OpenFolderFailed), MsgIcon::Error, MsgButtons::Ok);
}
