#include "crypto/WorkerPool.h"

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

void CWorkerPool::Start(size_t count, Task task)
{
    if (m_threads.empty()) {
        for (size_t i = 0; i < count; ++i)
            task(0, i);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_task = std::move(task);
        m_count = count;
        m_next.store(0);
        m_busy = m_threads.size();
        ++m_round;
    }
    m_wake.notify_all();
}

void CWorkerPool::Wait()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_done.wait(lock, [this] { return m_busy == 0; });
}

void CWorkerPool::Work(size_t worker)
{
    unsigned long seen = 0;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return m_stop || m_round != seen; });
        if (m_stop)
            return;
        seen = m_round;
        lock.unlock();
        for (;;) {
            size_t i = m_next.fetch_add(1);
            if (i >= m_count)
                break;
            m_task(worker, i);
        }
        lock.lock();
        if (--m_busy == 0)
            m_done.notify_all();
    }
}
