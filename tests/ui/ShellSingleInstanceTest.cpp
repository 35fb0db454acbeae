// The single-instance guard over real local sockets, in the runtime folder
// and in the abstract namespace.
#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/SingleInstance.h"
#include "tests/ui/ShellTestSupport.h"
#include "util/FileUtil.h"

namespace {

class BringForwardCounter : public QObject {
public:
    int count = 0;
    std::vector<std::vector<std::string>> files;  // of each bring-forward
    bool event(QEvent* e) override
    {
        if (e->type() == static_cast<QEvent::Type>(kBringForwardEvent)) {
            ++count;
            auto* request = dynamic_cast<CBringForwardEvent*>(e);
            files.push_back(request ? request->Files() : std::vector<std::string>{"(plain event)"});
            return true;
        }
        return QObject::event(e);
    }
};

// Registers a counter as the main window for one test.
class ScopedTarget {
public:
    explicit ScopedTarget(QObject* target) { RegisterBringForwardTarget(target); }
    ~ScopedTarget() { RegisterBringForwardTarget(nullptr); }
};

enum class Where { RuntimeFolder, AbstractNamespace };

class SingleInstanceTest : public ::testing::TestWithParam<Where> {
protected:
    void SetUp() override
    {
        EnsureQtApplication();
        char pattern[] = "/tmp/varnholt-run-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
        if (GetParam() == Where::RuntimeFolder)
            address = folder + "/" + CSingleInstance::kBaseName;
        else
            address = "@varnholt-test-" + std::to_string(::getpid()) + "-" + folder.substr(folder.size() - 6);
    }
    void TearDown() override { DeleteFolderTree(folder); }

    std::string folder;
    std::string address;
};

TEST_P(SingleInstanceTest, SecondStartSignalsTheFirstAndGivesWay)
{
    BringForwardCounter window;
    ScopedTarget target(&window);
    CSingleInstance first(address);
    ASSERT_TRUE(first.SetUp());

    CSingleInstance second(address);
    EXPECT_FALSE(second.SetUp());
    EXPECT_TRUE(WaitFor([&] { return window.count == 1; }));

    CSingleInstance third(address);
    EXPECT_FALSE(third.SetUp());
    EXPECT_TRUE(WaitFor([&] { return window.count == 2; }));
}

TEST_P(SingleInstanceTest, ALaterStartHandsItsFilesToTheFirst)
{
    BringForwardCounter window;
    ScopedTarget target(&window);
    CSingleInstance first(address);
    ASSERT_TRUE(first.SetUp());

    const std::vector<std::string> files{"/home/u/受信/a b.enj", "/tmp/line\nbreak.enj", "/x.enj"};
    CSingleInstance second(address);
    EXPECT_FALSE(second.SetUp(files));
    ASSERT_TRUE(WaitFor([&] { return window.count == 1; }));
    EXPECT_EQ(window.files[0], files);

    // Without files it stays a bare bring-forward.
    CSingleInstance third(address);
    EXPECT_FALSE(third.SetUp());
    ASSERT_TRUE(WaitFor([&] { return window.count == 2; }));
    EXPECT_TRUE(window.files[1].empty());
}

TEST_P(SingleInstanceTest, ABareConnectionOfAnOlderCopyStillBringsItForward)
{
    BringForwardCounter window;
    ScopedTarget target(&window);
    CSingleInstance first(address);
    ASSERT_TRUE(first.SetUp());

    // Connects and closes without a word, as copies before file passing do.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    socklen_t length;
    if (GetParam() == Where::RuntimeFolder) {
        std::snprintf(sa.sun_path, sizeof sa.sun_path, "%s", address.c_str());
        length = sizeof sa;
    } else {
        std::memcpy(sa.sun_path + 1, address.data() + 1, address.size() - 1);
        length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address.size());
    }
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&sa), length), 0);
    ::close(fd);
    ASSERT_TRUE(WaitFor([&] { return window.count == 1; }));
    EXPECT_TRUE(window.files[0].empty());
}

TEST(SingleInstanceFiles, TheMessageCarriesAbsolutePathsOnly)
{
    struct Case {
        std::vector<std::string> sent;
        std::vector<std::string> received;
    };
    const Case cases[] = {
        {{}, {}},
        {{"/a.enj", "/b/c d.enj"}, {"/a.enj", "/b/c d.enj"}},
        // Relative paths mean another working folder: they are not taken.
        {{"rel.enj", "/abs.enj", ""}, {"/abs.enj"}},
        {{"/tab\there.enj", "/日本語.enj"}, {"/tab\there.enj", "/日本語.enj"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeFileList(EncodeFileList(c.sent)), c.received);
    // A path with a NUL cannot be sent; a message cut short loses only its last path.
    EXPECT_EQ(DecodeFileList(EncodeFileList({std::string("/a\0b", 4), "/c"})), std::vector<std::string>{"/c"});
    EXPECT_EQ(DecodeFileList(std::string("/a.enj\0/b.e", 11)), std::vector<std::string>{"/a.enj"});
    // More than the watcher reads is left out whole.
    const std::string huge = "/" + std::string(CSingleInstance::kMaxMessage, 'x');
    EXPECT_EQ(DecodeFileList(EncodeFileList({"/first", huge, "/last"})), (std::vector<std::string>{"/first", "/last"}));
}

TEST_P(SingleInstanceTest, AStartAfterTheFirstEndedIsAFirstStartAgain)
{
    {
        CSingleInstance first(address);
        ASSERT_TRUE(first.SetUp());
    }
    if (GetParam() == Where::RuntimeFolder) {
        EXPECT_FALSE(PathExists(address));
    }
    CSingleInstance again(address);
    EXPECT_TRUE(again.SetUp());
}

TEST_P(SingleInstanceTest, SignalWithoutMainWindowIsDropped)
{
    RegisterBringForwardTarget(nullptr);
    EXPECT_FALSE(PostBringForward());
    CSingleInstance first(address);
    ASSERT_TRUE(first.SetUp());
    CSingleInstance second(address);
    EXPECT_FALSE(second.SetUp());
    // Time for the watcher to take the signal.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    // A window registered afterwards gets nothing of the earlier signal.
    BringForwardCounter window;
    ScopedTarget target(&window);
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    QCoreApplication::processEvents();
    EXPECT_EQ(window.count, 0);
}

TEST_P(SingleInstanceTest, SimultaneousStartsLeaveExactlyOneInstance)
{
    constexpr int kStarts = 8;
    std::vector<std::unique_ptr<CSingleInstance>> guards;
    for (int i = 0; i < kStarts; ++i)
        guards.push_back(std::make_unique<CSingleInstance>(address));
    std::atomic<int> go{0};
    std::atomic<int> winners{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kStarts; ++i)
        threads.emplace_back([&, i] {
            while (go.load() == 0) {
            }
            if (guards[static_cast<size_t>(i)]->SetUp())
                ++winners;
        });
    go = 1;
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(winners.load(), 1);
}

TEST_P(SingleInstanceTest, DestructorEndsTheWatcherPromptly)
{
    auto started = std::chrono::steady_clock::now();
    {
        CSingleInstance first(address);
        ASSERT_TRUE(first.SetUp());
        // Even when someone has removed the socket file meanwhile.
        if (GetParam() == Where::RuntimeFolder)
            ::unlink(address.c_str());
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
}

std::string WhereName(const ::testing::TestParamInfo<Where>& info)
{
    return info.param == Where::RuntimeFolder ? "RuntimeFolder" : "AbstractNamespace";
}

INSTANTIATE_TEST_SUITE_P(Address, SingleInstanceTest,
                         ::testing::Values(Where::RuntimeFolder, Where::AbstractNamespace), WhereName);

class SingleInstanceFileTest : public SingleInstanceTest {};

TEST_P(SingleInstanceFileTest, SocketFileOfACrashedInstanceDoesNotLockTheUserOut)
{
    // A socket that was bound and never cleaned up: nobody listens on it.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::snprintf(sa.sun_path, sizeof sa.sun_path, "%s", address.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ::close(fd);
    ASSERT_TRUE(PathExists(address));

    BringForwardCounter window;
    ScopedTarget target(&window);
    CSingleInstance first(address);
    ASSERT_TRUE(first.SetUp());
    CSingleInstance second(address);
    EXPECT_FALSE(second.SetUp());
    EXPECT_TRUE(WaitFor([&] { return window.count == 1; }));
}

TEST_P(SingleInstanceFileTest, APlainFileInThePlaceOfTheSocketIsReplaced)
{
    WriteFileBytes(address, "left over");
    CSingleInstance first(address);
    EXPECT_TRUE(first.SetUp());
}

TEST_P(SingleInstanceFileTest, ASuccessorsSocketFileIsNotRemoved)
{
    auto first = std::make_unique<CSingleInstance>(address);
    ASSERT_TRUE(first->SetUp());
    ::unlink(address.c_str());  // e.g. a cleaner emptied the runtime folder
    CSingleInstance successor(address);
    ASSERT_TRUE(successor.SetUp());
    first.reset();
    EXPECT_TRUE(PathExists(address));
    CSingleInstance third(address);
    EXPECT_FALSE(third.SetUp());
}

INSTANTIATE_TEST_SUITE_P(Address, SingleInstanceFileTest, ::testing::Values(Where::RuntimeFolder), WhereName);

TEST(SingleInstanceAddress, UsesTheUsersOwnRuntimeFolder)
{
    char pattern[] = "/tmp/varnholt-run-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string savedValue = saved ? saved : "";
    const std::string name = std::string(CSingleInstance::kBaseName) + "-" + std::to_string(::getuid());

    ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    ::chmod(folder.c_str(), 0700);
    EXPECT_EQ(CSingleInstance::DefaultAddress(), folder + "/" + name);
    // A folder others may write to is not trusted with it.
    ::chmod(folder.c_str(), 0777);
    EXPECT_EQ(CSingleInstance::DefaultAddress(), "@" + name);
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(CSingleInstance::DefaultAddress(), "@" + name);

    if (saved)
        ::setenv("XDG_RUNTIME_DIR", savedValue.c_str(), 1);
    DeleteFolderTree(folder);
}

}  // namespace
