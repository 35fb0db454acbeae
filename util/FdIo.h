// Whole reads and writes on descriptors. The system may move fewer bytes
// than asked (a signal, a pipe or socket, a full disk), so each call goes on
// until everything is moved, the file ends or a real failure comes.
#pragma once

#include <cstddef>
#include <sys/types.h>
#include <sys/uio.h>

struct FdIoResult {
    size_t bytes = 0;  // moved before the end or the failure
    int error = 0;     // errno of the failure; 0 when there was none

    bool Failed() const { return error != 0; }
};

// Writes all size bytes; EINTR and short writes are retried. A write that
// takes nothing fails with ENOSPC.
FdIoResult WriteAll(int fd, const void* data, size_t size);
// The same at offset (pwrite): the descriptor's own offset stays.
FdIoResult PwriteAll(int fd, const void* data, size_t size, off_t offset);
// Writes the pieces in order, IOV_MAX at a time. The array is used up on
// the way: pieces written are skipped and a piece cut short is moved on.
FdIoResult WritevAll(int fd, iovec* pieces, size_t count);

// Reads until size bytes are in or the file ends (then bytes < size and no
// error); EINTR and short reads are retried.
FdIoResult ReadFull(int fd, void* buffer, size_t size);
// The same from offset (pread): the descriptor's own offset stays.
FdIoResult PreadFull(int fd, void* buffer, size_t size, off_t offset);
