// Line reader of the configuration files.
#pragma once

#include <cstdio>
#include <string>

// Reads a text file line by line. Lines end in CR LF, LF or CR; the last line
// may have no end. Unlike a fixed 1024-byte window, a line of any length is
// read whole, so every value the program wrote reads back as it was.
class C8riStringFile {
public:
    C8riStringFile() = default;
    ~C8riStringFile();
    C8riStringFile(const C8riStringFile&) = delete;
    C8riStringFile& operator=(const C8riStringFile&) = delete;

    bool Open(const std::string& path);
    // Next line without its end, or false at the end. An empty file yields
    // one empty line; a file ending in a line end yields a last empty line.
    // A line is text: a NUL byte ends it, and the rest up to the line end is dropped.
    bool ReadLine(std::string& line);
    // True when a read failed (rather than reaching the end of the file).
    bool Failed() const { return m_failed; }
    void Close();

private:
    bool Refill();

    FILE* m_file = nullptr;
    char m_buffer[1024];
    size_t m_pos = 0;
    size_t m_len = 0;
    bool m_eof = true;
    bool m_done = true;
    bool m_failed = false;
};
