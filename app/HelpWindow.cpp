#include "app/HelpWindow.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "res/StringTable.h"
#include "ui/FrontWindow.h"

namespace {

constexpr QSize kUsualSize(640, 560);

QString Text(int id)
{
    return QString::fromStdString(LoadString(id));
}

}  // namespace

QRect HelpGeometry(const QRect& available)
{
    // The rest leaves room for the title bar and frame the window manager adds.
    const QSize most(available.width() * 5 / 6, available.height() * 5 / 6);
    QRect rect(QPoint(0, 0), kUsualSize.boundedTo(most));
    rect.moveCenter(available.center());
    return rect;
}

CHelpWindow::CHelpWindow(QWidget* parent) : QDialog(parent)
{
    // A window of its own beside the main window, not a modal dialog.
    setWindowFlags(Qt::Window);
    setWindowTitle(QString::fromStdString(LoadString(Str::Caption) + LoadString(Str::HelpWindowSuffix)));
    m_browser = new QTextBrowser(this);
    m_browser->setObjectName(QStringLiteral("helpBrowser"));
    // Pages of the program open here; anything else goes to the desktop.
    m_browser->setOpenLinks(true);
    m_browser->setOpenExternalLinks(true);
    m_back = new QPushButton(Text(Str::ButtonBack), this);
    m_back->setObjectName(QStringLiteral("back"));
    m_back->setEnabled(false);
    m_forward = new QPushButton(Text(Str::ButtonForward), this);
    m_forward->setObjectName(QStringLiteral("forward"));
    m_forward->setEnabled(false);
    auto* close = new QPushButton(Text(Str::ButtonCloseC), this);
    close->setObjectName(QStringLiteral("close"));
    for (QPushButton* button : {m_back, m_forward, close})
        button->setAutoDefault(false);
    connect(m_back, &QPushButton::clicked, m_browser, &QTextBrowser::backward);
    connect(m_forward, &QPushButton::clicked, m_browser, &QTextBrowser::forward);
    connect(m_browser, &QTextBrowser::backwardAvailable, m_back, &QPushButton::setEnabled);
    connect(m_browser, &QTextBrowser::forwardAvailable, m_forward, &QPushButton::setEnabled);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_back);
    buttons->addWidget(m_forward);
    buttons->addStretch();
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_browser);
    layout->addLayout(buttons);

    // Sized for the screen it opens on: large fonts and scaled screens
    // (QT_SCALE_FACTOR=2 on a small one) keep the Close button in reach.
    QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    const QRect place = screen ? HelpGeometry(screen->availableGeometry()) : QRect(QPoint(0, 0), kUsualSize);
    resize(place.size());
    move(place.topLeft());
}

void CHelpWindow::ShowPage(const QUrl& page)
{
    m_browser->setSource(page);
    if (!page.fragment().isEmpty())
        m_browser->scrollToAnchor(page.fragment());
    else
        m_browser->verticalScrollBar()->setValue(0);
    show();
    raise();
    activateWindow();
}
