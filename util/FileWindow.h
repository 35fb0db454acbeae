// A read-only view of part of a file, mapped instead of copied. Another
// process may cut the file short while it is read: the bytes that went read
// as zeros and the window says it was cut, where a plain mapping would kill
// the process (SIGBUS).
#pragma once

#include <cstddef>
#include <cstdint>

class CFileWindow {
public:
    CFileWindow() = default;
    ~CFileWindow();
    CFileWindow(const CFileWindow&) = delete;
    CFileWindow& operator=(const CFileWindow&) = delete;

    // Maps length bytes at offset; pages are read in as they are touched.
    // False when the file cannot be mapped (the caller reads it instead).
    bool Map(int fd, uint64_t offset, size_t length);
    void Unmap();
    bool IsMapped() const { return m_base != nullptr; }
    // The bytes from offset on; valid until Unmap.
    const unsigned char* Data() const { return m_data; }
    size_t Length() const { return m_length; }
    // About to read a part: its pages are mapped in one go, rather than
    // fault by fault by whoever reads them.
    void Prefetch(size_t from, size_t length);
    // Done with a part (offsets from Data()): its pages leave this process's
    // memory, so a large file never makes it large.
    void Release(size_t from, size_t length);
    // Some of the bytes were gone when they were read.
    bool Cut() const;

private:
    void* m_base = nullptr;
    size_t m_mapped = 0;
    const unsigned char* m_data = nullptr;
    size_t m_length = 0;
    int m_slot = -1;
};
