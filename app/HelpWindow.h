// The help pages in a window of the program itself, so help works on any
// desktop, with or without a web browser.
#pragma once

#include <QDialog>
#include <QRect>
#include <QUrl>

class QPushButton;
class QTextBrowser;

class CHelpWindow : public QDialog {
    Q_OBJECT

public:
    explicit CHelpWindow(QWidget* parent = nullptr);

    // Shows page (a local file; with a fragment at that topic, else at its
    // top: title and contents), follows links between the pages and brings
    // the window forward.
    void ShowPage(const QUrl& page);
    QTextBrowser* Browser() const { return m_browser; }
    QPushButton* BackButton() const { return m_back; }
    QPushButton* ForwardButton() const { return m_forward; }

private:
    QTextBrowser* m_browser = nullptr;
    QPushButton* m_back = nullptr;
    QPushButton* m_forward = nullptr;
};

// Where the help window goes on a screen with this free area: its usual size
// where that fits, else no more than about five sixths of the area each way,
// so that its frame and its buttons stay on the screen; centred.
QRect HelpGeometry(const QRect& available);
