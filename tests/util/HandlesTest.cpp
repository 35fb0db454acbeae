/*
 * Checks that CUniqueFd closes a descriptor exactly when its last owner lets go, and not at all
 * after Release, and that FilePtr closes its stream at the end of its scope. Each case gets a
 * freshly opened descriptor. The loop then asks the kernel through IsOpen whether the descriptor
 * survived, and closes it itself when the case handed it back.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <unistd.h>
#include <utility>

#include "tests/support/TestDataDir.h"
#include "util/FileUtil.h"
#include "util/Handles.h"

namespace {

bool IsOpen(int fd)
{
    // F_GETFD fails with EBADF only for a descriptor that is not open; any other result counts as
    // open.
    return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

}  // namespace

// Each way of letting go of a descriptor: closed once by whoever holds it
// last, and not at all when handed over with Release.
TEST(Handles, DescriptorIsClosedByItsLastOwnerOnly)
{
    TestDataDir dir;
    const std::string path = dir.Path("f");
    WriteFileBytes(path, "x");
    auto open = [&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); };
    struct Case {
        const char* name;
        // Does something with an owner of fd and says whether fd is to be
        // open afterwards.
        std::function<bool(int fd)> run;
    };
    // Each case returns true only when the descriptor must still be open afterwards, which is when
    // Release handed it back.
    const Case cases[] = {
        {"end of scope", [](int fd) { CUniqueFd owner(fd); return false; }},
        {"moved into another",
         [](int fd) {
             CUniqueFd first(fd);
             CUniqueFd second(std::move(first));
             EXPECT_FALSE(first.Valid());
             EXPECT_EQ(second.Get(), fd);
             return false;
         }},
        {"moved over an owner",
         [&](int fd) {
             int other = open();
             CUniqueFd holder(other);
             // Assigning a new owner closes the descriptor the holder had before.
             holder = CUniqueFd(fd);
             EXPECT_FALSE(IsOpen(other));
             EXPECT_EQ(holder.Get(), fd);
             return false;
         }},
        {"reset", [](int fd) { CUniqueFd owner(fd); owner.Reset(); EXPECT_FALSE(owner.Valid()); return false; }},
        {"reset to itself", [](int fd) { CUniqueFd owner(fd); owner.Reset(fd); EXPECT_TRUE(IsOpen(fd)); return false; }},
        {"released",
         [](int fd) {
             CUniqueFd owner(fd);
             EXPECT_EQ(owner.Release(), fd);
             EXPECT_FALSE(owner.Valid());
             // After Release the caller owns the descriptor, so the loop closes it.
             return true;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int fd = open();
        ASSERT_GE(fd, 0);
        bool stays = c.run(fd);
        EXPECT_EQ(IsOpen(fd), stays);
        if (stays)
            ::close(fd);
    }
    // A default owner holds nothing, and Reset on it closes nothing.
    EXPECT_FALSE(CUniqueFd().Valid());
    CUniqueFd none;
    none.Reset();  // nothing held: nothing closed
}

TEST(Handles, StreamIsClosedWithItsOwner)
{
    TestDataDir dir;
    const std::string path = dir.Path("f");
    WriteFileBytes(path, "x");
    int fd = -1;
    {
        FilePtr stream(OpenFileStream(path, "rb"));
        ASSERT_TRUE(stream);
        // The descriptor under the stream is kept so it can be checked once the owner is gone.
        fd = ::fileno(stream.get());
        EXPECT_TRUE(IsOpen(fd));
    }
    EXPECT_FALSE(IsOpen(fd));
}
