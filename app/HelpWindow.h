// The help pages in a window of the program itself, so help works on any
// desktop, with or without a web browser.
#pragma once

#include <QDialog>
#include <QUrl>

class QTextBrowser;

class CHelpWindow : public QDialog {
    Q_OBJECT

public:
    explicit CHelpWindow(QWidget* parent = nullptr);

    // Shows page (a local file, with its topic as the fragment), follows
    // links between the pages and brings the window forward.
    void ShowPage(const QUrl& page);
    QTextBrowser* Browser() const { return m_browser; }

private:
    QTextBrowser* m_browser = nullptr;
};
