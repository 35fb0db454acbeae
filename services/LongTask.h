// A long operation (an encryption, a decryption, a public-key download) run
// on a thread of its own, so the caller stays free to paint and to listen for
// Cancel. The caller polls its progress, may ask it to stop, and reads the
// result with the cause of a failure once it has ended. It shows nothing: the
// window shows it in a dialog, a terminal in a line.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "config/KeyPairList.h"
#include "crypto/FileCrypt.h"
#include "services/KeyCreation.h"
#include "services/PublicKeyFetch.h"

enum class TaskKind { Encrypt, Decrypt, Download, Publish };

// Progress as a caller shows it.
struct TaskProgress {
    uint64_t done = 0;
    uint64_t total = 0;           // 0: not known
    int percent = -1;             // 0..100; -1 without a total
    double bytesPerSecond = 0;    // 0 until it can be told
    double secondsLeft = -1;      // -1 until it can be told
};

// Percent, speed and time left from the bytes done of the total and the
// bytes that moved in the seconds since the first report.
// Speed and time left are told once firstEstimate seconds of work give
// something to go by; both the progress dialog and the command line's line
// show what this says.
TaskProgress EstimateProgress(uint64_t done, uint64_t total, uint64_t moved, double seconds,
                              double firstEstimate = 0.25);

// Which of several files a run works on now.
struct TaskStep {
    size_t index = 0;     // 1-based; 0: a task of one file
    size_t count = 0;
    std::string subject;  // the file, as the task's subject is
};

// What the work sees of its task; it outlives the task object when the
// caller stops waiting for a work that cannot stop at once.
class CTaskState {
public:
    explicit CTaskState(TaskKind kind);

    TaskKind Kind() const { return m_kind; }
    // Never decreasing; a total of 0 keeps the one known.
    void ReportProgress(uint64_t done, uint64_t total);
    bool CancelRequested() const { return m_cancel.load(); }
    uint64_t Done() const { return m_done.load(); }
    uint64_t Total() const { return m_total.load(); }
    // A job whose progress and cancel poll are this task's.
    CCryptJob& Job() { return m_job; }
    // A run over several files tells which one it is at.
    void SetStep(size_t index, size_t count, std::string subject);
    TaskStep Step() const;

private:
    friend class CLongTask;
    TaskProgress Snapshot() const;

    const TaskKind m_kind;
    CCryptJob m_job;
    std::atomic<bool> m_cancel{false};
    std::atomic<uint64_t> m_done{0};
    std::atomic<uint64_t> m_total{0};
    // Where the bytes started moving, for the speed.
    std::atomic<bool> m_moving{false};
    std::atomic<uint64_t> m_firstDone{0};
    std::atomic<int64_t> m_firstTick{0};
    // Filled by the worker before m_finished is set.
    std::atomic<bool> m_finished{false};
    // Steady-clock ticks of Start and of the end of the work.
    std::atomic<int64_t> m_startTick{0};
    std::atomic<int64_t> m_endTick{0};
    bool m_ok = false;
    std::string m_cause;
    std::function<void()> m_onFinished;
    std::mutex m_mutex;  // m_onFinished
    bool m_abandoned = false;  // under the abandoned works' lock
    mutable std::mutex m_stepMutex;
    TaskStep m_step;
};

class CLongTask {
public:
    using Work = std::function<bool(CTaskState& state)>;

    // subject: the file (or URL) the work is about, as the caller shows it.
    // stopsPromptly: the work polls CancelRequested often; a work that does
    // not is left to end alone after Cancel (see Abandon).
    CLongTask(TaskKind kind, std::string subject, Work work, bool stopsPromptly = true);
    // Waits for the work unless it was abandoned.
    ~CLongTask();
    CLongTask(const CLongTask&) = delete;
    CLongTask& operator=(const CLongTask&) = delete;

    TaskKind Kind() const { return m_state->Kind(); }
    const std::string& Subject() const { return m_subject; }
    bool StopsPromptly() const { return m_stopsPromptly; }
    CCryptJob& Job() { return m_state->Job(); }
    // The total before the work reports one (the file's size).
    void SetExpectedTotal(uint64_t total) { m_state->ReportProgress(0, total); }

    // Starts the work on a thread; onFinished is then called on that thread
    // when it ends. When no thread can be started the work runs here, and
    // onFinished too, before Start returns.
    void Start(std::function<void()> onFinished = {});
    // Waits for the end of a started work (not of an abandoned one).
    void Wait();
    bool Finished() const { return m_state->m_finished.load(); }
    TaskProgress Progress() const { return m_state->Snapshot(); }
    TaskStep Step() const { return m_state->Step(); }

    // Asks the work to stop; a work that has not begun never does.
    void Cancel();
    bool CancelRequested() const { return m_state->CancelRequested(); }
    // Stops waiting for a work that cannot stop at once: it goes on alone,
    // cleans up after itself and then ends; its result is dropped and
    // onFinished is no longer called. Implies Cancel.
    void Abandon();
    bool Abandoned() const { return m_abandoned; }

    // Once Finished (or Abandoned): whether the work did what it was asked;
    // whether it ended because it was asked to stop (then nothing is left
    // and nothing is to be said); the cause of a failure, "" when unknown.
    bool Succeeded() const;
    bool WasCancelled() const;
    std::string Cause() const;
    // How long the work has run since Start, up to its end once it ended.
    std::chrono::milliseconds Duration() const;

private:
    std::shared_ptr<CTaskState> m_state;
    std::string m_subject;
    Work m_work;
    bool m_stopsPromptly;
    bool m_started = false;
    bool m_abandoned = false;
    std::thread m_thread;
};

// Waits until every work that was abandoned has ended; false when some still
// run after the time-out. The program waits before it ends.
bool WaitForAbandonedTasks(std::chrono::milliseconds timeout);

// Test hooks: called on the worker thread before the work begins and after
// every progress report, so a test can hold the work at a known point.
enum class TaskHookPoint { Start, Progress };
using TaskHook = std::function<void(TaskHookPoint point, CTaskState& state)>;
void SetTaskHook(TaskHook hook);
// Makes the start of a worker thread fail, as under a process limit.
void SetTaskThreadsFailForTest(bool fail);

// The encryption of source into target for key, as a task. The key may
// serve another task after this one has ended (a retry in another place).
std::unique_ptr<CLongTask> MakeEncryptTask(const std::string& source, const std::string& target,
                                           std::shared_ptr<CPublicKey> key, bool replaceExisting);
// The decryption of container with the pairs of list. The asker is called on
// the worker thread; it may set Job().replaceExisting.
std::unique_ptr<CLongTask> MakeDecryptTask(const std::string& container, ISavePathAsker& asker,
                                           CKeyPairList& list);

// The download of a destination's public key, as a task. The download itself
// cannot be interrupted: after Cancel it goes on alone until its time-outs
// and deletes its temporary file.
struct FetchOutcome {
    FetchResult result = FetchResult::DownloadFailed;
    std::string cause;                // why the download failed, when known
    std::unique_ptr<CPublicKey> key;  // read once the task has finished
};
struct FetchTask {
    std::unique_ptr<CLongTask> task;
    std::shared_ptr<FetchOutcome> outcome;
};
FetchTask MakeFetchTask(const std::string& url);

// The publishing of a pair's public key (upload and read-back), as a task;
// Cancel stops the transfer within about a second.
struct PublishTask {
    std::unique_ptr<CLongTask> task;
    std::shared_ptr<KeyCreationResult> result;  // read once the task has finished
};
PublishTask MakePublishTask(std::shared_ptr<CKeyPair> pair, const PublishTarget& target);
