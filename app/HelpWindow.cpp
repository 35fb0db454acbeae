#include "app/HelpWindow.h"

#include <QDesktopServices>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "res/StringTable.h"
#include "ui/FrontWindow.h"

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
    auto* close = new QPushButton(QString::fromStdString(LoadString(Str::ButtonCloseC)), this);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_browser);
    layout->addWidget(close, 0, Qt::AlignRight);
    resize(640, 560);
}

void CHelpWindow::ShowPage(const QUrl& page)
{
    m_browser->setSource(page);
    if (!page.fragment().isEmpty())
        m_browser->scrollToAnchor(page.fragment());
    show();
    raise();
    activateWindow();
}
