// A few threads made once per file that share out the crypto of a batch of
// chunks, while the calling thread reads and writes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class CWorkerPool {
public:
    using Task = std::function<void(size_t worker, size_t index)>;

    // Starts up to wanted threads. A thread that cannot be started leaves its
    // share to the others; with none at all the calling thread does the work.
    explicit CWorkerPool(size_t wanted);
    ~CWorkerPool();
    CWorkerPool(const CWorkerPool&) = delete;
    CWorkerPool& operator=(const CWorkerPool&) = delete;

    // The CPUs this process may run on (its affinity mask), at least 1.
    static size_t UsableCpus();
    // Distinct worker numbers that tasks are given: 0 .. Workers() - 1.
    size_t Workers() const { return m_threads.empty() ? 1 : m_threads.size(); }
    bool HasThreads() const { return !m_threads.empty(); }

    // Runs task(worker, i) for every i below count and returns at once; Wait
    // ends the round. Without threads the tasks run here, before Start returns.
    void Start(size_t count, Task task);
    void Wait();

    // Test hook: asked before every thread start; false makes that start fail.
    static void SetThreadStartHookForTesting(std::function<bool()> hook);

private:
    void Work(size_t worker);

    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    Task m_task;
    size_t m_count = 0;
    std::atomic<size_t> m_next{0};
    size_t m_busy = 0;
    unsigned long m_round = 0;
    bool m_stop = false;
};
