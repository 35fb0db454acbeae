// The varnholt program as separate processes (offscreen): a second start
// ends at once and brings the first forward.
#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "app/SingleInstance.h"
#include "tests/ui/ShellEnvironment.h"
#include "tests/ui/ShellTestSupport.h"
#include "util/FileUtil.h"

namespace {

using namespace std::chrono_literals;

// VARNHOLT_BIN_DIR is a build-time definition; SetUp checks that the program file exists there
// before any test runs.
const std::string kProgram = std::string(VARNHOLT_BIN_DIR) + "/varnholt";

// One run of the program, killed when the test is done with it.
class Program {
public:
    // Started in folder (when given) with these arguments.
    explicit Program(std::vector<std::string> arguments = {}, const std::string& folder = {})
    {
        // Everything the child needs is made before fork: it only calls execve.
        std::vector<std::string> environment{"QT_QPA_PLATFORM=offscreen"};
        // The caller's QT_QPA_PLATFORM entry is dropped so that only the offscreen one added above
        // reaches the child.
        for (char** entry = environ; *entry; ++entry)
            if (std::string(*entry).rfind("QT_QPA_PLATFORM=", 0) != 0)
                environment.emplace_back(*entry);
        // envp points into environment's strings, which are not resized afterwards, so the
        // pointers stay valid through execve.
        std::vector<char*> envp;
        for (std::string& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string program = kProgram;
        // The program path goes in as argv[0], ahead of the given arguments.
        arguments.insert(arguments.begin(), program);
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        // On fork failure m_pid is -1 and no child runs; the parent side just keeps it.
        m_pid = ::fork();
        if (m_pid == 0) {
            // Exit status 126 means the chdir failed and 127 that execve failed, so ExitStatus
            // tells these apart from the program's own codes.
            if (!folder.empty() && ::chdir(folder.c_str()) != 0)
                ::_exit(126);
            ::execve(program.c_str(), argv.data(), envp.data());
            ::_exit(127);
        }
    }
    // Kills and reaps a child that is still running, so no process outlives its test.
    ~Program()
    {
        if (Running()) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    // Polls without blocking; once the child has been reaped, m_done answers later calls, since a
    // reaped pid cannot be waited for again.
    bool Running()
    {
        if (m_done)
            return false;
        int status = 0;
        pid_t r = ::waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid) {
            m_done = true;
            m_status = status;
        }
        return !m_done;
    }
    // True when the program ends within the time.
    bool EndsWithin(std::chrono::milliseconds limit)
    {
        // Polls every 10 ms; a child that ends between checks is still seen on the next call to
        // Running.
        auto end = std::chrono::steady_clock::now() + limit;
        while (Running()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }
    // A child ended by a signal, as after Kill, reports -1.
    int ExitStatus() const { return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1; }
    // Like a crash: no clean-up of its own.
    void Kill()
    {
        ::kill(m_pid, SIGKILL);
        // Waits up to five seconds so the killed child is reaped and its status recorded.
        EndsWithin(5s);
    }

private:
    pid_t m_pid = -1;
    bool m_done = false;
    int m_status = 0;
};

class BringForwardCounter : public QObject {
public:
    int count = 0;
    std::vector<std::string> files;
    bool event(QEvent* e) override
    {
        // Only the bring-forward event is counted; every other event goes to QObject's own
        // handling.
        if (e->type() != static_cast<QEvent::Type>(kBringForwardEvent))
            return QObject::event(e);
        ++count;
        // The file list is read only when the event really is a CBringForwardEvent.
        if (auto* request = dynamic_cast<CBringForwardEvent*>(e))
            files.insert(files.end(), request->Files().begin(), request->Files().end());
        return true;
    }
};

// Checks done before each 20 ms sleep, so a condition that already holds returns true at once,
// even with a zero limit.
bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureQtApplication();
        ASSERT_TRUE(IsRegularFile(kProgram)) << kProgram;
    }
    // The first start has its guard and its stores when dest.conf exists.
    bool Started() const
    {
        // Both the single-instance address and inet.conf in the data folder must exist before the
        // first program counts as started.
        return PathExists(CSingleInstance::DefaultAddress()) && IsRegularFile(env.DataFolder() + "inet.conf");
    }

    ScratchEnvironment env;
};

TEST_F(ProcessTest, SecondProcessEndsAtOnceAndTheFirstIsBroughtForward)
{
    // This process plays the running first instance.
    BringForwardCounter window;
    // This test process takes the first instance's place, so bring-forward events land in window.
    RegisterBringForwardTarget(&window);
    CSingleInstance first;
    ASSERT_TRUE(first.SetUp());

    Program second;
    EXPECT_TRUE(second.EndsWithin(10s));
    EXPECT_EQ(second.ExitStatus(), 0);
    // It ended before preparing any folder, so before any window.
    EXPECT_FALSE(PathExists(env.dataHome + "/Travik"));
    EXPECT_TRUE(WaitFor([&] { return window.count == 1; }));
    RegisterBringForwardTarget(nullptr);
}

TEST_F(ProcessTest, SecondProcessHandsItsFilesToTheFirstAsAbsolutePaths)
{
    BringForwardCounter window;
    RegisterBringForwardTarget(&window);
    CSingleInstance first;
    ASSERT_TRUE(first.SetUp());

    const std::string folder = env.dataHome + "/受信";
    ASSERT_TRUE(EnsureFolder(folder));
    // The child runs in folder, so relative names resolve there: "sub/../y z.enj" becomes
    // folder/"y z.enj", "--" is not passed on, "-dash.enj" after it counts as a file, and the
    // absolute path stays as given.
    Program second({"x.enj", "sub/../y z.enj", "--", "-dash.enj", folder + "/abs.enj"}, folder);
    EXPECT_TRUE(second.EndsWithin(10s));
    EXPECT_EQ(second.ExitStatus(), 0);
    EXPECT_TRUE(WaitFor([&] { return window.count == 1; }));
    EXPECT_EQ(window.files, (std::vector<std::string>{folder + "/x.enj", folder + "/y z.enj", folder + "/-dash.enj",
                                                      folder + "/abs.enj"}));
    RegisterBringForwardTarget(nullptr);
}

TEST_F(ProcessTest, HelpVersionAndUnknownOptionsEndWithoutReachingTheRunningOne)
{
    BringForwardCounter window;
    RegisterBringForwardTarget(&window);
    CSingleInstance first;
    ASSERT_TRUE(first.SetUp());
    for (const auto& [argument, status] : std::vector<std::pair<std::string, int>>{
             {"--version", 0}, {"--help", 0}, {"--bogus", 2}}) {
        Program program({argument});
        EXPECT_TRUE(program.EndsWithin(10s)) << argument;
        EXPECT_EQ(program.ExitStatus(), status) << argument;
    }
    // None of them reached the running instance.
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(200ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(window.count, 0);
    RegisterBringForwardTarget(nullptr);
}

TEST_F(ProcessTest, OnlyTheFirstOfTwoProgramsKeepsRunning)
{
    Program first;
    // Started polls the files the first program creates, since its window cannot be seen
    // offscreen.
    ASSERT_TRUE(Eventually([&] { return Started(); }, 20s));
    Program second;
    EXPECT_TRUE(second.EndsWithin(10s));
    EXPECT_EQ(second.ExitStatus(), 0);
    EXPECT_TRUE(first.Running());

    // A crash leaves the socket file behind; the next start still runs.
    first.Kill();
    ASSERT_TRUE(PathExists(CSingleInstance::DefaultAddress()));
    Program next;
    // Still running after 1.5 s shows the new start took over the leftover address instead of
    // handing off and ending.
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(next.Running());
    Program another;
    // The program that took over now plays the first, so a further start ends.
    EXPECT_TRUE(another.EndsWithin(10s));
}

}  // namespace
