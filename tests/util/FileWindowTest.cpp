// A mapped view of a file that another process cuts short: the reader sees
// zeros and is told, and the process lives.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "tests/support/TestDataDir.h"
#include "util/FileUtil.h"
#include "util/FileWindow.h"

namespace {

std::string Pattern(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>('a' + i % 26);
    return bytes;
}

// Resident pages of the process, from /proc.
long ResidentPages()
{
    std::string statm;
    if (!ReadSmallFile("/proc/self/statm", statm))
        return -1;
    return std::stol(statm.substr(statm.find(' ') + 1));
}

class FileWindowTest : public ::testing::Test {
protected:
    void Open(const std::string& bytes)
    {
        WriteFileBytes(path, bytes);
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
    }
    void TearDown() override
    {
        if (fd >= 0)
            ::close(fd);
    }

    TestDataDir dir;
    std::string path = dir.Path("source.bin");
    int fd = -1;
};

TEST_F(FileWindowTest, ShowsTheBytesFromAnyOffset)
{
    const std::string bytes = Pattern(3 * 8192 + 100);
    Open(bytes);
    // From the start, and from an offset that is no page boundary.
    for (size_t offset : {size_t{0}, size_t{8192}, size_t{5000}}) {
        CFileWindow window;
        ASSERT_TRUE(window.Map(fd, offset, bytes.size() - offset)) << offset;
        window.Prefetch(0, window.Length());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(window.Data()), window.Length()), bytes.substr(offset));
        EXPECT_FALSE(window.Cut());
        // Released parts read again from the file.
        window.Release(0, window.Length());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(window.Data()), window.Length()), bytes.substr(offset));
    }
}

TEST_F(FileWindowTest, BytesCutOffReadAsZerosAndTheWindowSaysSo)
{
    const std::string bytes = Pattern(64 * 1024);
    Open(bytes);
    CFileWindow window;
    ASSERT_TRUE(window.Map(fd, 0, bytes.size()));
    window.Prefetch(0, window.Length());
    // Another process cuts the file to one page while it is mapped.
    ASSERT_EQ(::truncate(path.c_str(), 4096), 0);
    std::string seen(reinterpret_cast<const char*>(window.Data()), window.Length());
    EXPECT_TRUE(window.Cut());
    EXPECT_EQ(seen.substr(0, 4096), bytes.substr(0, 4096));
    EXPECT_EQ(seen.substr(4096), std::string(bytes.size() - 4096, '\0'));
    // The next window over the same file starts afresh.
    window.Unmap();
    CFileWindow next;
    ASSERT_TRUE(next.Map(fd, 0, 4096));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(next.Data()), 4096), bytes.substr(0, 4096));
    EXPECT_FALSE(next.Cut());
}

TEST_F(FileWindowTest, ReleasedPartsLeaveTheProcessMemory)
{
    const size_t size = 32 << 20;
    Open(Pattern(size));
    CFileWindow window;
    ASSERT_TRUE(window.Map(fd, 0, size));
    const long before = ResidentPages();
    window.Prefetch(0, size);
    unsigned sum = 0;
    for (size_t i = 0; i < size; i += 4096)
        sum += window.Data()[i];
    EXPECT_GT(sum, 0u);
    const long full = ResidentPages();
    EXPECT_GE(full - before, static_cast<long>(size / 4096 / 2));
    window.Release(0, size);
    EXPECT_LT(ResidentPages() - before, 256);
}

TEST(FileWindowDeathTest, ASignalSentByAProcessStillEndsIt)
{
    TestDataDir dir;
    const std::string path = dir.Path("any.bin");
    WriteFileBytes(path, Pattern(8192));
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    CFileWindow window;
    ASSERT_TRUE(window.Map(fd, 0, 8192));
    auto ended = [](int status) { return WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0); };
    EXPECT_EXIT(::kill(::getpid(), SIGBUS), ended, "");
    ::close(fd);
}

TEST(FileWindowDeathTest, AFaultOutsideAnyWindowStillEndsTheProcess)
{
    TestDataDir dir;
    const std::string path = dir.Path("other.bin");
    WriteFileBytes(path, Pattern(16384));
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // A window somewhere installs the handler; a mapping of the program's
    // own that faults is not its business.
    CFileWindow window;
    ASSERT_TRUE(window.Map(fd, 0, 16384));
    auto* other = static_cast<volatile unsigned char*>(::mmap(nullptr, 16384, PROT_READ, MAP_SHARED, fd, 0));
    ASSERT_NE(other, MAP_FAILED);
    int writer = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_EQ(::ftruncate(writer, 0), 0);
    ::close(writer);
    // Killed by the signal, or ended by a sanitizer's handler that reports it.
    auto ended = [](int status) { return WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0); };
    EXPECT_EXIT(static_cast<void>(other[8192]), ended, "");
    ::munmap(const_cast<unsigned char*>(other), 16384);
    ::close(fd);
}

}  // namespace
