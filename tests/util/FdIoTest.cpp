#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <iterator>
#include <pthread.h>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/support/TestDataDir.h"
#include "util/FdIo.h"
#include "util/Handles.h"

namespace {

std::atomic<int> g_signals{0};

void CountSignal(int)
{
    ++g_signals;
}

// Sends SIGUSR1 to each of the threads every 100 µs, with no SA_RESTART, so
// that their blocked reads and writes come back early: with EINTR, or with
// part of their bytes.
class CInterrupter {
public:
    explicit CInterrupter(std::vector<pthread_t> targets)
    {
        g_signals = 0;
        struct sigaction action {};
        action.sa_handler = CountSignal;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGUSR1, &action, &m_old);
        m_thread = std::thread([this, targets] {
            while (!m_stop) {
                for (pthread_t target : targets)
                    ::pthread_kill(target, SIGUSR1);
                ::usleep(100);
            }
        });
    }
    ~CInterrupter() { Stop(); }
    // Before any target is joined: its pthread_t must stay valid.
    void Stop()
    {
        if (!m_thread.joinable())
            return;
        m_stop = true;
        m_thread.join();
        ::sigaction(SIGUSR1, &m_old, nullptr);
    }

private:
    struct sigaction m_old {};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A write into a pipe or socket nobody reads raises SIGPIPE unless it is
// ignored; the test wants EPIPE.
class CIgnoredSigpipe {
public:
    CIgnoredSigpipe()
    {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGPIPE, &ignore, &m_old);
    }
    ~CIgnoredSigpipe() { ::sigaction(SIGPIPE, &m_old, nullptr); }

private:
    struct sigaction m_old {};
};

std::vector<unsigned char> Pattern(size_t size)
{
    std::vector<unsigned char> bytes(size);
    std::mt19937 random(static_cast<unsigned>(size));
    for (unsigned char& byte : bytes)
        byte = static_cast<unsigned char>(random());
    return bytes;
}

// Pieces of uneven sizes, empty ones among them, more than IOV_MAX in all
// for a few MiB.
std::vector<iovec> Pieces(std::vector<unsigned char>& data)
{
    static const size_t kSizes[] = {0, 1, 333, 0, 4096, 1500};
    std::vector<iovec> pieces;
    for (size_t at = 0, i = 0; at < data.size(); ++i) {
        size_t n = std::min(kSizes[i % std::size(kSizes)], data.size() - at);
        pieces.push_back({data.data() + at, n});
        at += n;
    }
    return pieces;
}

enum class Channel { Pipe, Socket, File };
enum class Writer { Write, Writev, Pwrite };
enum class Reader { Read, Pread };

// Offset of the positioned calls in a file: the bytes before it stay a hole.
constexpr off_t kFileAt = 5;

FdIoResult WriteBy(Writer writer, int fd, std::vector<unsigned char>& data)
{
    switch (writer) {
    case Writer::Write:
        return WriteAll(fd, data.data(), data.size());
    case Writer::Writev: {
        std::vector<iovec> pieces = Pieces(data);
        return WritevAll(fd, pieces.data(), pieces.size());
    }
    case Writer::Pwrite:
        return PwriteAll(fd, data.data(), data.size(), kFileAt);
    }
    return {};
}

// Both ends of a small pipe or socket pair, so that the bytes go across in
// many short steps.
void OpenStream(Channel channel, CUniqueFd& readEnd, CUniqueFd& writeEnd)
{
    int fds[2] = {-1, -1};
    if (channel == Channel::Pipe) {
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        ::fcntl(fds[1], F_SETPIPE_SZ, 4096);
    } else {
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        int small = 4096;
        ::setsockopt(fds[0], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        ::setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    }
    readEnd.Reset(fds[0]);
    writeEnd.Reset(fds[1]);
}

}  // namespace

// Every byte arrives, in order, through pipes and sockets whose calls keep
// being cut short by signals, and through a real file; the reader stops at
// the end without calling it a failure.
TEST(FdIo, MovesEveryByteAndStopsAtTheEnd)
{
    constexpr size_t kLarge = 3 * 1024 * 1024 + 7;
    struct Case {
        const char* name;
        Channel channel;
        Writer writer;
        Reader reader;
        size_t size;
    };
    const Case cases[] = {
        {"pipe, write", Channel::Pipe, Writer::Write, Reader::Read, kLarge},
        {"pipe, writev", Channel::Pipe, Writer::Writev, Reader::Read, kLarge},
        {"pipe, nothing", Channel::Pipe, Writer::Write, Reader::Read, 0},
        {"socket, write", Channel::Socket, Writer::Write, Reader::Read, kLarge},
        {"socket, writev", Channel::Socket, Writer::Writev, Reader::Read, kLarge},
        {"file, write, read", Channel::File, Writer::Write, Reader::Read, kLarge},
        {"file, writev, pread", Channel::File, Writer::Writev, Reader::Pread, kLarge},
        {"file, pwrite, pread", Channel::File, Writer::Pwrite, Reader::Pread, kLarge},
        {"file, one byte", Channel::File, Writer::Write, Reader::Pread, 1},
    };
    CIgnoredSigpipe ignored;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> data = Pattern(c.size);
        const std::vector<unsigned char> expected = data;
        // One byte more than was written: the read must end at the end.
        std::vector<unsigned char> back(c.size + 1);
        FdIoResult wrote;
        FdIoResult read;
        if (c.channel == Channel::File) {
            TestDataDir dir;
            CUniqueFd fd(::open(dir.Path("f").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
            ASSERT_TRUE(fd.Valid());
            wrote = WriteBy(c.writer, fd.Get(), data);
            // The positioned calls leave the descriptor's offset alone.
            const off_t offset = c.writer == Writer::Pwrite ? 0 : static_cast<off_t>(c.size);
            EXPECT_EQ(::lseek(fd.Get(), 0, SEEK_CUR), offset);
            const off_t at = c.writer == Writer::Pwrite ? kFileAt : 0;
            if (c.reader == Reader::Pread) {
                read = PreadFull(fd.Get(), back.data(), back.size(), at);
                EXPECT_EQ(::lseek(fd.Get(), 0, SEEK_CUR), offset);
            } else {
                ASSERT_EQ(::lseek(fd.Get(), at, SEEK_SET), at);
                read = ReadFull(fd.Get(), back.data(), back.size());
            }
        } else {
            CUniqueFd readEnd;
            CUniqueFd writeEnd;
            OpenStream(c.channel, readEnd, writeEnd);
            ASSERT_TRUE(readEnd.Valid() && writeEnd.Valid());
            // The transfer starts once the signals flow, however busy the machine.
            std::atomic<bool> go{false};
            std::thread writer([&] {
                while (!go.load())
                    std::this_thread::yield();
                wrote = WriteBy(c.writer, writeEnd.Get(), data);
                writeEnd.Reset();
            });
            CInterrupter interrupter({writer.native_handle(), ::pthread_self()});
            for (int waited = 0; g_signals.load() == 0 && waited < 5000; ++waited)
                ::usleep(1000);
            go = true;
            read = ReadFull(readEnd.Get(), back.data(), back.size());
            interrupter.Stop();
            // A reader that gave up early must not leave the writer blocked.
            readEnd.Reset();
            writer.join();
            if (c.size > 0) {
                EXPECT_GT(g_signals.load(), 0) << "no signal came during the transfer";
            }
        }
        EXPECT_EQ(wrote.error, 0) << std::strerror(wrote.error);
        EXPECT_EQ(wrote.bytes, c.size);
        EXPECT_EQ(read.error, 0) << std::strerror(read.error);
        ASSERT_EQ(read.bytes, c.size);
        back.resize(read.bytes);
        EXPECT_TRUE(back == expected);
    }
}

// A failure comes back as the system's errno. The end of the file is no
// failure, and a buffer filled exactly is neither failure nor end.
TEST(FdIo, ReportsTheErrnoOfAFailure)
{
    TestDataDir dir;
    const std::string path = dir.Path("ten");
    WriteFileBytes(path, "0123456789");
    auto open = [](const std::string& where, int flags) {
        return CUniqueFd(::open(where.c_str(), flags | O_CLOEXEC));
    };
    CIgnoredSigpipe ignored;

    char buffer[16] = {};
    unsigned char bytes[4] = {1, 2, 3, 4};
    struct Case {
        const char* name;
        std::function<FdIoResult()> run;
        int error;
        size_t moved;
    };
    const Case cases[] = {
        {"a full disk", [&] { return WriteAll(open("/dev/full", O_WRONLY).Get(), bytes, sizeof bytes); }, ENOSPC, 0},
        {"a full disk, pieces",
         [&] {
             iovec pieces[] = {{bytes, 2}, {bytes + 2, 2}};
             return WritevAll(open("/dev/full", O_WRONLY).Get(), pieces, 2);
         },
         ENOSPC, 0},
        {"only empty pieces",
         [&] {
             iovec pieces[] = {{bytes, 0}, {bytes, 0}};
             return WritevAll(open("/dev/full", O_WRONLY).Get(), pieces, 2);
         },
         0, 0},
        {"a pipe without reader",
         [&] {
             int fds[2];
             if (::pipe2(fds, O_CLOEXEC) != 0)
                 return FdIoResult{0, -1};
             ::close(fds[0]);
             return WriteAll(CUniqueFd(fds[1]).Get(), bytes, sizeof bytes);
         },
         EPIPE, 0},
        {"writing a file opened for reading", [&] { return WriteAll(open(path, O_RDONLY).Get(), bytes, 4); }, EBADF,
         0},
        {"reading a file opened for writing",
         [&] { return ReadFull(open(path, O_WRONLY).Get(), buffer, sizeof buffer); }, EBADF, 0},
        {"reading at an offset of a pipe",
         [&] {
             int fds[2];
             if (::pipe2(fds, O_CLOEXEC) != 0)
                 return FdIoResult{0, -1};
             CUniqueFd readEnd(fds[0]), writeEnd(fds[1]);
             return PreadFull(readEnd.Get(), buffer, sizeof buffer, 0);
         },
         ESPIPE, 0},
        {"writing at an offset of a socket",
         [&] {
             int fds[2];
             if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
                 return FdIoResult{0, -1};
             CUniqueFd a(fds[0]), b(fds[1]);
             return PwriteAll(a.Get(), bytes, sizeof bytes, 0);
         },
         ESPIPE, 0},
        {"the file ends early", [&] { return ReadFull(open(path, O_RDONLY).Get(), buffer, sizeof buffer); }, 0, 10},
        {"the file ends past the offset",
         [&] { return PreadFull(open(path, O_RDONLY).Get(), buffer, sizeof buffer, 20); }, 0, 0},
        {"exactly full", [&] { return PreadFull(open(path, O_RDONLY).Get(), buffer, 6, 4); }, 0, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FdIoResult result = c.run();
        EXPECT_EQ(result.error, c.error) << std::strerror(result.error);
        EXPECT_EQ(result.Failed(), c.error != 0);
        EXPECT_EQ(result.bytes, c.moved);
    }
}
