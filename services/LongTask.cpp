/*
 * Runs a work function on a thread of its own and shares a CTaskState with it through a
 * shared_ptr, so the state outlives an abandoned CLongTask. The work reports progress into atomic
 * counters that Snapshot turns into percent, speed and time left. When the work ends, it stores
 * its result, sets m_finished, calls onFinished, and takes itself off the count of abandoned
 * works. Abandon detaches the thread and adds to that count, which WaitForAbandonedTasks waits on.
 * The factory functions wrap encryption, decryption, key download and key publishing as tasks.
 */
#include "services/LongTask.h"

#include <algorithm>
#include <condition_variable>
#include <sys/stat.h>
#include <system_error>

namespace {

std::mutex g_hookMutex;
TaskHook g_hook;
std::atomic<bool> g_threadsFail{false};

// Abandoned works still running.
std::mutex g_abandonedMutex;
std::condition_variable g_abandonedEnded;
// Guarded by g_abandonedMutex and raised only for works that Abandon found still running, so each
// raise is matched by one lowering when that work ends.
int g_abandoned = 0;

void CallHook(TaskHookPoint point, CTaskState& state)
{
    // The hook is copied under the lock and called outside it, so a hook that holds the worker
    // does not hold up SetTaskHook.
    TaskHook hook;
    {
        std::lock_guard<std::mutex> lock(g_hookMutex);
        hook = g_hook;
    }
    if (hook)
        hook(point, state);
}

int64_t NowTick()
{
    // A raw count in steady_clock duration units; SecondsSince rebuilds a duration from it.
    return std::chrono::steady_clock::now().time_since_epoch().count();
}

double SecondsSince(int64_t tick)
{
    const std::chrono::steady_clock::duration elapsed{NowTick() - tick};
    return std::chrono::duration<double>(elapsed).count();
}

uint64_t FileSize(const std::string& path)
{
    struct stat st {};
    // A missing or non-regular file gives 0, which reads as an unknown total.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
}

}  // namespace

TaskProgress EstimateProgress(uint64_t done, uint64_t total, uint64_t moved, double seconds, double firstEstimate)
{
    TaskProgress p;
    p.done = done;
    p.total = total;
    if (total > 0)
        p.percent = static_cast<int>(std::min<uint64_t>(done, total) * 100 / total);
    // Too early a sample gives a wild speed; wait for a little history.
    if (seconds >= firstEstimate && moved > 0) {
        p.bytesPerSecond = static_cast<double>(moved) / seconds;
        if (total > 0)
            p.secondsLeft = static_cast<double>(total - std::min(done, total)) / p.bytesPerSecond;
    }
    return p;
}

CTaskState::CTaskState(TaskKind kind) : m_kind(kind)
{
    // The hook runs after the counters are updated, so a test held at Progress sees the new
    // values.
    m_job.progress = [this](uint64_t done, uint64_t total) {
        ReportProgress(done, total);
        CallHook(TaskHookPoint::Progress, *this);
    };
    m_job.cancelled = [this] { return CancelRequested(); };
}

void CTaskState::ReportProgress(uint64_t done, uint64_t total)
{
    if (total > 0)
        m_total.store(total);
    uint64_t before = m_done.load();
    // The loop only ever raises m_done: a failed exchange reloads before, and a report at or below
    // it leaves m_done as it is.
    while (done > before && !m_done.compare_exchange_weak(before, done)) {
    }
    // The first nonzero report fixes the baseline for the speed. SetExpectedTotal reports 0, so it
    // never starts the clock.
    if (done > 0 && !m_moving.load()) {
        m_firstDone.store(done);
        m_firstTick.store(NowTick());
        m_moving.store(true);
    }
}

void CTaskState::SetStep(size_t index, size_t count, std::string subject)
{
    std::lock_guard<std::mutex> lock(m_stepMutex);
    m_step = {index, count, std::move(subject)};
}

TaskStep CTaskState::Step() const
{
    std::lock_guard<std::mutex> lock(m_stepMutex);
    return m_step;
}

TaskProgress CTaskState::Snapshot() const
{
    const uint64_t done = m_done.load();
    const uint64_t total = m_total.load();
    // Until bytes move, moved is 0, so speed and time left stay unknown.
    if (!m_moving.load())
        return EstimateProgress(done, total, 0, 0);
    return EstimateProgress(done, total, done - m_firstDone.load(), SecondsSince(m_firstTick.load()));
}

CLongTask::CLongTask(TaskKind kind, std::string subject, Work work, bool stopsPromptly)
    : m_state(std::make_shared<CTaskState>(kind)), m_subject(std::move(subject)), m_work(std::move(work)),
      m_stopsPromptly(stopsPromptly)
{
}

CLongTask::~CLongTask()
{
    if (m_thread.joinable())
        m_thread.join();
}

void CLongTask::Start(std::function<void()> onFinished)
{
    // Start is honoured only once; m_work has been moved away after the first call.
    if (m_started)
        return;
    m_started = true;
    m_state->m_startTick.store(NowTick());
    m_state->m_onFinished = std::move(onFinished);
    // The thread owns the work and the state: an abandoned work ends alone.
    // Shared, so a thread that fails to start leaves it to this one.
    auto run = std::make_shared<std::function<void()>>([state = m_state, work = std::move(m_work)]() mutable {
        CallHook(TaskHookPoint::Start, *state);
        bool ok = false;
        if (!state->CancelRequested() && work)
            ok = work(*state);
        state->m_ok = ok;
        if (!ok)
            state->m_cause = state->m_job.cause;
        work = nullptr;  // what the work holds goes before anyone is told
        state->m_endTick.store(NowTick());
        // m_ok and m_cause are written before this store, so a reader who sees Finished also sees
        // them.
        state->m_finished.store(true);
        {
            // Abandon clears m_onFinished under the same lock, so the callback either runs to
            // completion first or is not called at all.
            std::lock_guard<std::mutex> lock(state->m_mutex);
            if (state->m_onFinished)
                state->m_onFinished();
        }
        std::lock_guard<std::mutex> lock(g_abandonedMutex);
        // Abandon marks the state only if it saw the work unfinished under this lock, and
        // m_finished is set before the lock is taken here. The count therefore stays balanced.
        if (state->m_abandoned) {
            --g_abandoned;
            g_abandonedEnded.notify_all();
        }
    });
    try {
        // A test switch that takes the same path as a real failure to start a thread.
        if (g_threadsFail.load())
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        m_thread = std::thread([run] { (*run)(); });
        return;
    } catch (const std::system_error&) {
        // No thread to be had (a process limit): the work runs here, the
        // window waits for it as it did before it had threads.
    }
    (*run)();
}

void CLongTask::Wait()
{
    if (m_thread.joinable())
        m_thread.join();
}

void CLongTask::Cancel()
{
    m_state->m_cancel.store(true);
}

void CLongTask::Abandon()
{
    Cancel();
    // Cancel is repeated on every call; the rest is done only once.
    if (m_abandoned)
        return;
    m_abandoned = true;
    {
        std::lock_guard<std::mutex> lock(m_state->m_mutex);
        m_state->m_onFinished = nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(g_abandonedMutex);
        // A work that never started, or that has already ended, is not counted, so nothing waits
        // for it.
        if (m_started && !Finished()) {
            m_state->m_abandoned = true;
            ++g_abandoned;
        }
    }
    // Detaching leaves the destructor nothing to join.
    if (m_thread.joinable())
        m_thread.detach();
}

std::chrono::milliseconds CLongTask::Duration() const
{
    if (!m_started)
        return std::chrono::milliseconds(0);
    // A running work is measured up to now.
    const int64_t end = m_state->m_finished.load() ? m_state->m_endTick.load() : NowTick();
    const std::chrono::steady_clock::duration ran{end - m_state->m_startTick.load()};
    return std::chrono::duration_cast<std::chrono::milliseconds>(ran);
}

bool CLongTask::Succeeded() const
{
    return !m_abandoned && Finished() && m_state->m_ok;
}

bool CLongTask::WasCancelled() const
{
    // A work that succeeded despite a late Cancel does not count as cancelled.
    return m_abandoned || (CancelRequested() && !(Finished() && m_state->m_ok));
}

std::string CLongTask::Cause() const
{
    return !m_abandoned && Finished() ? m_state->m_cause : std::string();
}

bool WaitForAbandonedTasks(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(g_abandonedMutex);
    // The predicate covers spurious wakeups. The call returns false if works are still counted at
    // the time-out.
    return g_abandonedEnded.wait_for(lock, timeout, [] { return g_abandoned == 0; });
}

void SetTaskHook(TaskHook hook)
{
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_hook = std::move(hook);
}

void SetTaskThreadsFailForTest(bool fail)
{
    g_threadsFail.store(fail);
}

std::unique_ptr<CLongTask> MakeEncryptTask(const std::string& source, const std::string& target,
                                           std::shared_ptr<CPublicKey> key, bool replaceExisting)
{
    auto work = [source, target, shared = std::move(key)](CTaskState& state) {
        // A null key fails the work without calling EncryptFile.
        return shared && EncryptFile(source, target, *shared, &state.Job());
    };
    auto task = std::make_unique<CLongTask>(TaskKind::Encrypt, source, std::move(work));
    task->Job().replaceExisting = replaceExisting;
    // The file's size gives a total before the first report.
    task->SetExpectedTotal(FileSize(source));
    return task;
}

std::unique_ptr<CLongTask> MakeDecryptTask(const std::string& container, ISavePathAsker& asker,
                                           CKeyPairList& list)
{
    // The asker and the list are held by reference, so they must outlive the work.
    auto task = std::make_unique<CLongTask>(TaskKind::Decrypt, container, [container, &asker, &list](CTaskState& state) {
        return DecryptFile(container, asker, list, &state.Job());
    });
    task->SetExpectedTotal(FileSize(container));
    return task;
}

FetchTask MakeFetchTask(const std::string& url)
{
    // The outcome is shared between the work and the caller, so it stays readable whoever lets go
    // last.
    auto outcome = std::make_shared<FetchOutcome>();
    auto work = [url, outcome](CTaskState& state) {
        DownloadWatch watch;
        watch.progress = [&state](uint64_t done, uint64_t total) { state.ReportProgress(done, total); };
        // After Cancel the window no longer waits; the transfer still stops
        // soon, so nothing lingers until a time-out.
        watch.cancelled = [&state] { return state.CancelRequested(); };
        outcome->key = FetchPublicKey(url, outcome->result, outcome->cause, watch);
        // Asked to stop meanwhile: the key is of no use to anyone.
        if (state.CancelRequested())
            outcome->key.reset();
        return outcome->key != nullptr;
    };
    // stopsPromptly is false for this task.
    return {std::make_unique<CLongTask>(TaskKind::Download, url, std::move(work), false), outcome};
}

PublishTask MakePublishTask(std::shared_ptr<CKeyPair> pair, const PublishTarget& target)
{
    auto result = std::make_shared<KeyCreationResult>();
    auto work = [pair = std::move(pair), target, result](CTaskState& state) {
        *result = PublishPublicKey(*pair, target, {}, [&state] { return state.CancelRequested(); });
        return result->ok;
    };
    return {std::make_unique<CLongTask>(TaskKind::Publish, target.ftpUrl, std::move(work)), result};
}
