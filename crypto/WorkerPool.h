// A few threads made once per file that share out the crypto of batches of
// chunks, while the calling thread reads and writes.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

class CWorkerPool {
public:
    using Task = std::function<void(size_t worker, size_t index)>;
    using Round = unsigned long;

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

    // Queues a round: task(worker, i) for every i below count, and returns at
    // once. Rounds are handed out in the order they were started, so the
    // threads go straight on to the next round while the caller still waits
    // for an earlier one. Without threads the tasks run here, before Start
    // returns.
    Round Start(size_t count, Task task);
    // Waits for one round; the other waits for every round started.
    void Wait(Round round);
    void Wait();

    // Test hook: asked before every thread start; false makes that start fail.
    static void SetThreadStartHookForTesting(std::function<bool()> hook);

private:
    struct Queued {
        Round id = 0;
        Task task;
        size_t count = 0;
        size_t next = 0;
        size_t done = 0;
    };

    void Work(size_t worker);

    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    // Rounds not yet waited for; a node stays put while tasks run from it.
    std::list<Queued> m_rounds;
    Round m_last = 0;
    bool m_stop = false;
};
