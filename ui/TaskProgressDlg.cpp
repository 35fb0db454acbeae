/*
 * A long task runs while this thread waits in a nested event loop, and after a delay a modal
 * progress dialog appears. RunLongTask creates a CTaskRun, which starts the task with a completion
 * callback queued back to this thread, then waits with user input held back until the delay fires
 * or the task ends, then shows CTaskProgressDlg until Done. g_running points at the innermost run
 * so AskOnUiThread and CancelRunningTasks can reach it, and it is restored to the outer run on
 * exit. The dialog polls the task on a timer and turns Cancel into cancelRequested; the run
 * answers with Cancel, or Abandon when stopping cannot be prompt.
 */
#include "ui/TaskProgressDlg.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <QFontMetrics>

#include "services/LongTask.h"
#include "ui/DialogSupport.h"
#include "util/FileUtil.h"

namespace {

// The delay timer reads this each time it starts, so SetProgressDelay affects later starts.
std::chrono::milliseconds g_delay{500};
// Often enough that the figures move at least twice a second.
constexpr int kRefreshMs = 200;

// Pads to two digits: 5 gives "05", 42 stays "42".
std::string TwoDigits(long long value)
{
    return (value < 10 ? "0" : "") + std::to_string(value);
}

QString Caption(TaskKind kind)
{
    switch (kind) {
    case TaskKind::Encrypt: return Text(Str::TaskEncrypting);
    case TaskKind::Decrypt: return Text(Str::TaskDecrypting);
    case TaskKind::Publish: return Text(Str::TaskPublishing);
    case TaskKind::Download: break;
    }
    return Text(Str::TaskDownloading);
}

// A transfer: its subject is a URL, and it waits for a server.
bool OverNetwork(TaskKind kind)
{
    return kind == TaskKind::Download || kind == TaskKind::Publish;
}

// The file's name (local bytes), or the URL as it stands.
QString SubjectText(const CLongTask& task)
{
    if (OverNetwork(task.Kind()))
        return QString::fromStdString(task.Subject());
    return DisplayPath(BaseName(task.Subject()));
}

class CTaskRun;
CTaskRun* g_running = nullptr;

// One run of a task: waits for its end in a loop of its own, then in the
// progress dialog once the delay has passed.
class CTaskRun : public QObject {
public:
    CTaskRun(QWidget* owner, CLongTask& task) : m_owner(owner), m_task(task)
    {
        m_delay.setSingleShot(true);
        // The timeout ends the first, input-blocking wait unless a question is open; Ask restarts
        // the delay after the question.
        connect(&m_delay, &QTimer::timeout, this, [this] {
            if (!m_asking)
                m_loop.quit();
        });
    }

    void Run()
    {
        // Saved and restored at the end, so nested runs stack.
        CTaskRun* outer = g_running;
        g_running = this;
        const bool download = OverNetwork(m_task.Kind());
        if (download)
            QApplication::setOverrideCursor(Qt::BusyCursor);
        // The callback may run on the worker thread; the queued call runs OnFinished on this
        // thread, inside whichever loop is running.
        m_task.Start([this] { QMetaObject::invokeMethod(this, &CTaskRun::OnFinished, Qt::QueuedConnection); });
        // A task done as soon as Start returns skips both waits and the dialog.
        if (!Done()) {
            // As before the work left this thread, clicks and keys wait until
            // the dialog takes them; painting and timers go on.
            m_delay.start(g_delay);
            m_loop.exec(QEventLoop::ExcludeUserInputEvents);
        }
        // Reached by timeout or by finish; only an unfinished task gets the dialog.
        if (!Done())
            ShowDialog();
        // Repeated because a quit can arrive before the task has ended.
        while (!Done())
            m_loop.exec();
        // An abandoned task is not waited for, so Run returns while its work may still be going.
        if (!m_task.Abandoned())
            m_task.Wait();
        if (download)
            QApplication::restoreOverrideCursor();
        g_running = outer;
    }

    void Ask(const std::function<void(QWidget*)>& question)
    {
        // Stopping the delay keeps the dialog from appearing mid-question; the delay restarts in
        // full afterwards when there is still no dialog and the work continues.
        m_delay.stop();
        m_asking = true;
        question(m_dialog ? static_cast<QWidget*>(m_dialog) : m_owner);
        m_asking = false;
        if (!m_dialog && !Done())
            m_delay.start(g_delay);
    }

    // As Cancel in the dialog does, whether or not the dialog shows yet.
    void Stop()
    {
        // Going through reject marks the dialog as cancelling and emits cancelRequested, as its
        // Cancel button does.
        if (m_dialog) {
            m_dialog->reject();
            return;
        }
        m_task.Cancel();
        // A task that stops promptly ends the loop through its finish callback; any other is
        // abandoned and the loop quits at once.
        if (!m_task.StopsPromptly()) {
            m_task.Abandon();
            m_loop.quit();
        }
    }

private:
    bool Done() const { return m_task.Finished() || m_task.Abandoned(); }

    void OnFinished()
    {
        // done ends the modal wait in ShowDialog; m_dialog is a QPointer, so it is null when no
        // dialog exists.
        if (m_dialog)
            m_dialog->done(QDialog::Accepted);
        m_loop.quit();
    }

    void ShowDialog()
    {
        // The dialog lives on this stack frame; m_dialog is cleared before it is destroyed.
        CTaskProgressDlg dialog(m_owner, m_task);
        m_dialog = &dialog;
        connect(&dialog, &CTaskProgressDlg::cancelRequested, this, [this] {
            m_task.Cancel();
            if (!m_task.StopsPromptly()) {
                m_task.Abandon();
                m_dialog->done(QDialog::Rejected);
            }
        });
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.show();
        // Checked again because the task can finish before the modal wait begins, and no later
        // finish would close it.
        if (!Done())
            RunModal(dialog, m_owner);
        m_dialog = nullptr;
    }

    QWidget* m_owner;
    CLongTask& m_task;
    QEventLoop m_loop;
    QTimer m_delay;
    QPointer<CTaskProgressDlg> m_dialog;
    bool m_asking = false;
};

}  // namespace

CTaskProgressDlg::CTaskProgressDlg(QWidget* parent, CLongTask& task) : QDialog(parent), m_task(task)
{
    // Each control's object name is its id as a string; the first Refresh shows figures at once
    // rather than after the first timer tick.
    CTemplateBuilder t(*this, 240, 83, Caption(task.Kind()));
    m_subject = t.Label("", 7, 7, 226, 8);
    m_subject->setObjectName(QString::number(IdSubject));
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QString::number(IdBar));
    m_bar->setTextVisible(false);
    t.Place(*m_bar, 7, 19, 226, 11);
    m_bytes = t.Label("", 7, 35, 226, 8);
    m_bytes->setObjectName(QString::number(IdBytes));
    m_rate = t.Label("", 7, 46, 226, 8);
    m_rate->setObjectName(QString::number(IdRate));
    m_cancel = t.DefaultButton(IdCancel, Str::ButtonCancel, 95, 62, 50, 14);
    connect(m_cancel, &QPushButton::clicked, this, &CTaskProgressDlg::reject);

    ShowSubject();

    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &CTaskProgressDlg::Refresh);
    m_timer->start(kRefreshMs);
    Refresh();
}

void CTaskProgressDlg::ShowSubject()
{
    // A run over several files names the one it is at, and how far it is.
    const TaskStep step = m_task.Step();
    QString subject = SubjectText(m_task);
    QString prefix;
    // With a step count, e.g. index 2 of 5, the step's file base name replaces the task's subject
    // and TaskStepOf is formatted with "2" and "5".
    if (step.count > 0) {
        subject = DisplayPath(BaseName(step.subject));
        prefix = ToQt(FormatStrings(Str::TaskStepOf, {std::to_string(step.index), std::to_string(step.count)}));
    }
    // Unchanged text skips the elision work on each 200 ms refresh.
    if (subject == m_shownSubject && prefix == m_shownPrefix)
        return;
    m_shownSubject = subject;
    m_shownPrefix = prefix;
    // A long path or URL keeps both ends in sight.
    const QFontMetrics metrics = m_subject->fontMetrics();
    // Room is the label width minus the prefix width, never below zero; the full text stays in the
    // tooltip.
    const int room = std::max(0, m_subject->width() - metrics.horizontalAdvance(prefix));
    m_subject->setText(prefix + metrics.elidedText(subject, Qt::ElideMiddle, room));
    m_subject->setToolTip(prefix + subject);
}

void CTaskProgressDlg::Refresh()
{
    ShowSubject();
    const TaskProgress p = m_task.Progress();
    // A total of zero gives a busy bar, and the byte count appears once some bytes are done.
    if (p.total == 0) {
        m_bar->setRange(0, 0);  // moving to and fro: the size is not known
        m_bytes->setText(p.done > 0 ? FormatBytes(p.done) : QString());
    } else {
        m_bar->setRange(0, 100);
        m_bar->setValue(p.percent);
        m_bytes->setText(QStringLiteral("%1 / %2 (%3%)")
                             .arg(FormatBytes(p.done), FormatBytes(p.total))
                             .arg(p.percent));
    }
    // The cancelling text wins over the rate; a network task with no rate yet keeps whatever text
    // the label had.
    if (m_cancelPressed)
        m_rate->setText(Text(Str::TaskCancelling));
    else if (p.bytesPerSecond > 0)
        m_rate->setText(FormatRate(p.bytesPerSecond) + QStringLiteral("　") + FormatTimeLeft(p.secondsLeft));
    else if (!OverNetwork(m_task.Kind()))
        m_rate->setText(Text(Str::TaskEstimating));
}

void CTaskProgressDlg::reject()
{
    // A second Cancel is ignored; Refresh runs before the signal so the cancelling text shows at
    // once.
    if (m_cancelPressed)
        return;
    m_cancelPressed = true;
    m_cancel->setEnabled(false);
    Refresh();
    emit cancelRequested();
}

void RunLongTask(QWidget* owner, CLongTask& task)
{
    CTaskRun run(owner, task);
    run.Run();
}

void AskOnUiThread(const std::function<void(QWidget* owner)>& question)
{
    QCoreApplication* app = QCoreApplication::instance();
    // With no run in progress, the active modal widget, possibly null, owns the question.
    auto ask = [&question] {
        if (g_running)
            g_running->Ask(question);
        else
            question(QApplication::activeModalWidget());
    };
    // From the worker thread the blocking queued call holds the worker until ask returns, so the
    // captured reference to question stays valid.
    if (!app || QThread::currentThread() == app->thread())
        ask();
    else
        QMetaObject::invokeMethod(app, ask, Qt::BlockingQueuedConnection);
}

void CancelRunningTasks()
{
    if (g_running)
        g_running->Stop();
}

std::chrono::milliseconds ProgressDelay()
{
    return g_delay;
}

void SetProgressDelay(std::chrono::milliseconds delay)
{
    g_delay = delay;
}

QString FormatBytes(uint64_t bytes)
{
    // Example: 1536 gives 1.5, shown as "1.50 KiB"; smaller values use the string table.
    if (bytes < 1024)
        return ToQt(FormatString(Str::SizeBytes, std::to_string(bytes)));
    // As the file dialogs write sizes (Qt's IEC units).
    const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
    double value = static_cast<double>(bytes) / 1024;
    int unit = 0;
    // What would show as "1024 KiB" is the next unit's "1.00".
    while (value >= 1023.5 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    // Three figures, after rounding: 9.996 shows as "10.0", not "10.00".
    const int decimals = value < 9.995 ? 2 : value < 99.95 ? 1 : 0;
    return QStringLiteral("%1 %2").arg(value, 0, 'f', decimals).arg(QLatin1String(units[unit]));
}

QString FormatRate(double bytesPerSecond)
{
    // The rate is truncated to whole bytes before formatting.
    return ToQt(FormatString(Str::RatePerSecond, ToStd(FormatBytes(static_cast<uint64_t>(bytesPerSecond)))));
}

QString FormatTimeLeft(double seconds)
{
    if (seconds < 0)
        return QString();
    // Rounded up: 59.2 gives 60, shown in minutes with "00". 3725 gives 1 hour and minutes 62 % 60
    // = "02"; the hours form shows no seconds.
    const long long whole = std::llround(std::ceil(seconds));
    if (whole < 60)
        return ToQt(FormatString(Str::TimeLeftSeconds, std::to_string(whole)));
    if (whole < 3600)
        return ToQt(FormatStrings(Str::TimeLeftMinutes, {std::to_string(whole / 60), TwoDigits(whole % 60)}));
    return ToQt(FormatStrings(Str::TimeLeftHours, {std::to_string(whole / 3600), TwoDigits(whole / 60 % 60)}));
}
