#include "crypto/WorkerPool.h"

#include <algorithm>
#include <sched.h>
#include <system_error>

namespace {

std::function<bool()>& ThreadStartHook()
{
    static std::function<bool()> hook;
    return hook;
}

}  // namespace

CWorkerPool::CWorkerPool(size_t wanted)
{
    for (size_t i = 0; i < wanted; ++i) {
        if (ThreadStartHook() && !ThreadStartHook()())
            break;
        try {
            m_threads.emplace_back(&CWorkerPool::Work, this, i);
        } catch (const std::system_error&) {
            // A process limit: the threads made so far carry on.
            break;
        }
    }
}

CWorkerPool::~CWorkerPool()
{
    Wait();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

size_t CWorkerPool::UsableCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    int count = CPU_COUNT(&set);
    return count > 0 ? static_cast<size_t>(count) : 1;
}

void CWorkerPool::SetThreadStartHookForTesting(std::function<bool()> hook)
{
    ThreadStartHook() = std::move(hook);
}

CWorkerPool::Round CWorkerPool::Start(size_t count, Task task)
{
    if (m_threads.empty()) {
        for (size_t i = 0; i < count; ++i)
            task(0, i);
        return ++m_last;
    }
    Round id;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        id = ++m_last;
        if (count == 0)
            return id;
        Queued& round = m_rounds.emplace_back();
        round.id = id;
        round.task = std::move(task);
        round.count = count;
    }
    m_wake.notify_all();
    return id;
}

void CWorkerPool::Wait(Round id)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    auto at = [&] { return std::find_if(m_rounds.begin(), m_rounds.end(), [&](const Queued& r) { return r.id == id; }); };
    m_done.wait(lock, [&] {
        auto round = at();
        return round == m_rounds.end() || round->done == round->count;
    });
    auto round = at();
    if (round != m_rounds.end())
        m_rounds.erase(round);
}

void CWorkerPool::Wait()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_done.wait(lock, [&] {
        return std::all_of(m_rounds.begin(), m_rounds.end(), [](const Queued& r) { return r.done == r.count; });
    });
    m_rounds.clear();
}

void CWorkerPool::Work(size_t worker)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        auto round = m_rounds.end();
        m_wake.wait(lock, [&] {
            round = std::find_if(m_rounds.begin(), m_rounds.end(), [](const Queued& r) { return r.next < r.count; });
            return m_stop || round != m_rounds.end();
        });
        if (m_stop)
            return;
        size_t i = round->next++;
        lock.unlock();
        round->task(worker, i);
        lock.lock();
        if (++round->done == round->count)
            m_done.notify_all();
    }
}
