// The progress dialog of a long task (encryption, decryption, public-key
// download), and running such a task while the window stays alive: the work
// runs on its own thread, the window keeps painting, and once the work has
// lasted a moment a modal dialog shows the file, the bytes done of the total,
// the percent, the speed and the time left, with a Cancel button.
#pragma once

#include <chrono>
#include <functional>

#include <QDialog>

class CLongTask;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

class CTaskProgressDlg : public QDialog {
    Q_OBJECT
public:
    // Control ids: the labels, the bar and the Cancel button.
    enum Control { IdSubject = 1201, IdBytes = 1202, IdRate = 1203, IdBar = 1204, IdCancel = 2 };

    CTaskProgressDlg(QWidget* parent, CLongTask& task);

    // Shows the task's progress now (a timer does it twice a second and more).
    void Refresh();
    bool CancelPressed() const { return m_cancelPressed; }

signals:
    void cancelRequested();

public slots:
    // Cancel, Esc and the close box ask the work to stop; the dialog closes
    // when it has.
    void reject() override;

private:
    void ShowSubject();

    CLongTask& m_task;
    QString m_shownSubject;
    QString m_shownPrefix;
    QLabel* m_subject = nullptr;
    QLabel* m_bytes = nullptr;
    QLabel* m_rate = nullptr;
    QProgressBar* m_bar = nullptr;
    QPushButton* m_cancel = nullptr;
    QTimer* m_timer = nullptr;
    bool m_cancelPressed = false;
};

// Runs the task on its own thread until it ends, keeping this thread's events
// going (user input waits until the progress dialog shows). Once the work has
// lasted the progress delay, the dialog runs modally, owned by owner and in
// the front-window register. A download shows the wait cursor. After Cancel
// it returns when the work has stopped; a work that cannot stop at once is
// abandoned and returns at once. The result is in the task.
void RunLongTask(QWidget* owner, CLongTask& task);

// Called by the work of a running task on its own thread: runs question on
// the user-interface thread while the work waits, passing the window a dialog
// should be owned by (the progress dialog when it shows). The progress dialog
// does not appear while the question is open.
void AskOnUiThread(const std::function<void(QWidget* owner)>& question);

// Asks the task that runs now to stop, as its Cancel button does (the
// program is about to end).
void CancelRunningTasks();

// How long a work runs before its progress dialog shows (half a second).
std::chrono::milliseconds ProgressDelay();
void SetProgressDelay(std::chrono::milliseconds delay);

// Texts of the dialog: "12.3 MiB", "4.5 MiB/秒", "残り 約 1 分 05 秒". The
// units are the binary ones the file dialogs show.
QString FormatBytes(uint64_t bytes);
QString FormatRate(double bytesPerSecond);
QString FormatTimeLeft(double seconds);
