#include "util/FdIo.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <unistd.h>

namespace {

// Calls step(done) until size bytes are moved. A step that moves nothing is
// the end of the file for a read, and a full disk for a write (write(2)
// returns 0 only when it cannot take anything).
template <typename Step>
FdIoResult MoveAll(size_t size, bool writing, Step step)
{
    FdIoResult result;
    while (result.bytes < size) {
        ssize_t n = step(result.bytes);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            result.error = errno;
            break;
        }
        if (n == 0) {
            if (writing)
                result.error = ENOSPC;
            break;
        }
        result.bytes += static_cast<size_t>(n);
    }
    return result;
}

}  // namespace

FdIoResult WriteAll(int fd, const void* data, size_t size)
{
    const auto* at = static_cast<const unsigned char*>(data);
    return MoveAll(size, true, [&](size_t done) { return ::write(fd, at + done, size - done); });
}

FdIoResult PwriteAll(int fd, const void* data, size_t size, off_t offset)
{
    const auto* at = static_cast<const unsigned char*>(data);
    return MoveAll(size, true, [&](size_t done) {
        return ::pwrite(fd, at + done, size - done, offset + static_cast<off_t>(done));
    });
}

FdIoResult WritevAll(int fd, iovec* pieces, size_t count)
{
    FdIoResult result;
    for (;;) {
        // Empty pieces are passed over, so that a writev of nothing is never
        // taken for a full disk.
        while (count > 0 && pieces->iov_len == 0) {
            ++pieces;
            --count;
        }
        if (count == 0)
            return result;
        ssize_t n = ::writev(fd, pieces, static_cast<int>(std::min<size_t>(count, IOV_MAX)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            result.error = n < 0 ? errno : ENOSPC;
            return result;
        }
        auto written = static_cast<size_t>(n);
        result.bytes += written;
        while (count > 0 && written >= pieces->iov_len) {
            written -= pieces->iov_len;
            ++pieces;
            --count;
        }
        if (count > 0) {
            pieces->iov_base = static_cast<unsigned char*>(pieces->iov_base) + written;
            pieces->iov_len -= written;
        }
    }
}

FdIoResult ReadFull(int fd, void* buffer, size_t size)
{
    auto* at = static_cast<unsigned char*>(buffer);
    return MoveAll(size, false, [&](size_t done) { return ::read(fd, at + done, size - done); });
}

FdIoResult PreadFull(int fd, void* buffer, size_t size, off_t offset)
{
    auto* at = static_cast<unsigned char*>(buffer);
    return MoveAll(size, false, [&](size_t done) {
        return ::pread(fd, at + done, size - done, offset + static_cast<off_t>(done));
    });
}
