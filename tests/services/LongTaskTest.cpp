// The long task of the non-Qt layer: its thread, progress figures, cancel,
// abandonment and the fallback when no thread can be started.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "services/LongTask.h"
#include "tests/support/TaskGate.h"

namespace {

using namespace std::chrono_literals;

// One row of EstimateProgress inputs (bytes done, total, bytes moved and seconds taken) with the
// figures expected back.
struct EstimateCase {
    uint64_t done, total, moved;
    double seconds;
    int percent;
    double rate;  // bytes per second, 0 when not told yet
    double left;  // seconds, -1 when not told yet
};

// gtest calls PrintTo to show a failing row by its inputs.
void PrintTo(const EstimateCase& c, std::ostream* out)
{
    *out << c.done << "/" << c.total << " moved " << c.moved << " in " << c.seconds << " s";
}

class EstimateTest : public ::testing::TestWithParam<EstimateCase> {};

TEST_P(EstimateTest, GivesPercentSpeedAndTimeLeft)
{
    const EstimateCase& c = GetParam();
    const TaskProgress p = EstimateProgress(c.done, c.total, c.moved, c.seconds);
    EXPECT_EQ(p.percent, c.percent);
    EXPECT_NEAR(p.bytesPerSecond, c.rate, 1e-6);
    EXPECT_NEAR(p.secondsLeft, c.left, 1e-6);
}

// Worked row: 200 bytes moved in 2 s gives 100 B/s, and the 750 bytes left take 7.5 s at that
// speed, at 25%. Speed comes from moved, not done: 1 GiB in 4 s is 268435456 B/s, so 5 GiB left is
// 20 s. 999/1000 gives 99, so percent is truncated. 0.1 s gives no speed yet, a total of 0 gives
// percent -1, and going past the total stays at 100 with 0 s left.
INSTANTIATE_TEST_SUITE_P(
    Cases, EstimateTest,
    ::testing::Values(EstimateCase{0, 0, 0, 0, -1, 0, -1},            // nothing known
                      EstimateCase{0, 1000, 0, 0, 0, 0, -1},          // not started
                      EstimateCase{250, 1000, 200, 2, 25, 100, 7.5},  // speed from what moved
                      EstimateCase{999, 1000, 999, 1, 99, 999, 1.0 / 999},
                      EstimateCase{1000, 1000, 1000, 1, 100, 1000, 0},
                      EstimateCase{500, 1000, 500, 0.1, 50, 0, -1},   // too early for a speed
                      EstimateCase{5ull << 30, 10ull << 30, 1ull << 30, 4, 50, 268435456, 20},
                      EstimateCase{1200, 1000, 1200, 1, 100, 1200, 0}),  // past the total
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// A work that waits for the test and counts how often it ran.
struct Latch {
    // The flag is set under the mutex before notify_all, so a waiter either sees it at once or is
    // woken.
    void Open()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        wake.notify_all();
    }
    void Wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate returns at once when Open came first and holds the waiter through spurious
        // wakeups.
        wake.wait(lock, [this] { return open; });
    }
    std::mutex mutex;
    std::condition_variable wake;
    bool open = false;
};

TEST(LongTaskTest, RunsOnAThreadOfItsOwnAndKeepsTheCauseOfAFailure)
{
    std::thread::id workThread;
    std::atomic<bool> told{false};
    // The work reports progress, sets a cause and returns false for a failed run.
    CLongTask task(TaskKind::Encrypt, "/x/a.bin", [&](CTaskState& state) {
        workThread = std::this_thread::get_id();
        state.Job().progress(10, 100);
        // After Wait the figures are still 10 of 100, so the lower second report is dropped.
        state.Job().progress(5, 100);  // never backwards
        state.Job().cause = "/x/a.enj: No space left on device";
        return false;
    });
    // The callback given to Start runs once the work ends; told shows it ran.
    task.Start([&] { told = true; });
    // Wait returns only after the work has ended, so workThread is read after it was written.
    task.Wait();
    EXPECT_TRUE(task.Finished());
    EXPECT_TRUE(told);
    EXPECT_NE(workThread, std::this_thread::get_id());
    EXPECT_FALSE(task.Succeeded());
    EXPECT_FALSE(task.WasCancelled());
    EXPECT_EQ(task.Cause(), "/x/a.enj: No space left on device");
    EXPECT_EQ(task.Progress().done, 10u);
    EXPECT_EQ(task.Progress().total, 100u);
    EXPECT_EQ(task.Progress().percent, 10);
}

TEST(LongTaskTest, CancelBeforeTheWorkBeginsMeansItNeverRuns)
{
    // The gate holds Decrypt tasks at the Start hook point until released, so Cancel lands before
    // the work is called.
    CTaskGate gate(TaskKind::Decrypt, TaskHookPoint::Start);
    bool ran = false;
    CLongTask task(TaskKind::Decrypt, "a.enj", [&](CTaskState&) { return ran = true; });
    task.Start();
    while (!gate.Reached())
        std::this_thread::sleep_for(1ms);
    task.Cancel();
    EXPECT_TRUE(task.Job().cancelled());
    gate.Release();
    task.Wait();
    // The cancelled work was never called.
    EXPECT_FALSE(ran);
    EXPECT_FALSE(task.Succeeded());
    EXPECT_TRUE(task.WasCancelled());
}

TEST(LongTaskTest, WithoutThreadsTheWorkRunsInTheCaller)
{
    // Thread creation is made to fail, so Start runs the work and the callback before it returns;
    // the switch is reset right after Start.
    SetTaskThreadsFailForTest(true);
    std::thread::id workThread;
    int told = 0;
    CLongTask task(TaskKind::Encrypt, "a", [&](CTaskState&) {
        workThread = std::this_thread::get_id();
        return true;
    });
    task.Start([&] { ++told; });
    SetTaskThreadsFailForTest(false);
    EXPECT_TRUE(task.Finished());
    EXPECT_EQ(told, 1);
    // The work ran on the test's own thread.
    EXPECT_EQ(workThread, std::this_thread::get_id());
    EXPECT_TRUE(task.Succeeded());
}

TEST(LongTaskTest, AnAbandonedWorkEndsAloneAndIsWaitedForAtTheEnd)
{
    Latch latch;
    // The flags are shared pointers captured by value, so they stay alive for the work after the
    // task object is gone; latch is captured by reference and lives until the end of the test.
    auto begun = std::make_shared<std::atomic<bool>>(false);
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::atomic<int> told{0};
    {
        CLongTask task(TaskKind::Download, "http://x/", [&latch, begun, finished](CTaskState&) {
            *begun = true;
            latch.Wait();  // deaf to Cancel, as a transfer in progress
            *finished = true;
            return true;
        }, false);
        task.Start([&] { ++told; });
        while (!*begun)
            std::this_thread::sleep_for(1ms);
        // Abandon counts as a cancel and not a success, while the work still waits on the latch.
        task.Abandon();
        EXPECT_TRUE(task.Abandoned());
        EXPECT_TRUE(task.CancelRequested());
        EXPECT_TRUE(task.WasCancelled());
        EXPECT_FALSE(task.Succeeded());
    }  // the task object goes; its work does not
    // The work is still blocked, so a short wait reports false.
    EXPECT_FALSE(WaitForAbandonedTasks(10ms));
    latch.Open();
    // After Open the work ends within the wait, and WaitForAbandonedTasks reports true.
    EXPECT_TRUE(WaitForAbandonedTasks(10s));
    EXPECT_TRUE(*finished);
    // The callback given to Start is never called for an abandoned task.
    EXPECT_EQ(told, 0);
}

}  // namespace
