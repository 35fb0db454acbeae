// Holds the worker of a long task at a known point until the test lets it
// go, so a Cancel lands exactly there (never a sleep).
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "services/LongTask.h"

class CTaskGate {
public:
    // Holds the first worker of that kind at point; at Progress, only once
    // some but not all of the bytes are done.
    CTaskGate(TaskKind kind, TaskHookPoint point) : m_kind(kind), m_point(point)
    {
        SetTaskHook([this](TaskHookPoint at, CTaskState& state) { Pass(at, state); });
    }
    ~CTaskGate()
    {
        Release();
        SetTaskHook({});
    }
    CTaskGate(const CTaskGate&) = delete;
    CTaskGate& operator=(const CTaskGate&) = delete;

    bool Reached() const { return m_reached.load(); }
    void Release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_wake.notify_all();
    }

private:
    void Pass(TaskHookPoint at, CTaskState& state)
    {
        if (at != m_point || state.Kind() != m_kind || m_reached.load())
            return;
        if (at == TaskHookPoint::Progress && (state.Done() == 0 || state.Done() >= state.Total()))
            return;
        std::unique_lock<std::mutex> lock(m_mutex);
        m_reached.store(true);
        m_wake.wait(lock, [this] { return m_released; });
    }

    const TaskKind m_kind;
    const TaskHookPoint m_point;
    std::atomic<bool> m_reached{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_released = false;
};
