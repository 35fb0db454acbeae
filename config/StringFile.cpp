/*
 * Reads a file through a 1024-byte buffer: Refill loads the next piece and ReadLine scans it for
 * CR or LF, gathering a line across as many refills as it spans. Open must come first; Close, and
 * the default state, set m_done and m_eof, so ReadLine and Refill return false without a file.
 * m_done marks that the last line has been handed out, so a file without a final line end still
 * gives its tail once.
 */
#include "config/StringFile.h"

#include <algorithm>

C8riStringFile::~C8riStringFile()
{
    Close();
}

bool C8riStringFile::Open(const std::string& path)
{
    Close();
    m_file = std::fopen(path.c_str(), "rb");
    if (!m_file)
        return false;
    m_pos = m_len = 0;
    m_eof = false;
    m_done = false;
    m_failed = false;
    return true;
}

void C8riStringFile::Close()
{
    if (m_file)
        std::fclose(m_file);
    m_file = nullptr;
    m_done = true;
    m_eof = true;
}

bool C8riStringFile::Refill()
{
    m_pos = 0;
    m_len = 0;
    if (m_eof || !m_file)
        return false;
    m_len = std::fread(m_buffer, 1, sizeof m_buffer, m_file);
    // A short read means the end was reached; ferror tells a failed read from a plain end.
    if (m_len < sizeof m_buffer) {
        m_eof = true;
        m_failed = std::ferror(m_file) != 0;
    }
    return m_len > 0;
}

bool C8riStringFile::ReadLine(std::string& line)
{
    if (m_done)
        return false;
    line.clear();
    for (;;) {
        // On an empty file the first call lands here at once, so it yields one empty line.
        if (m_pos == m_len && !Refill()) {
            // End of the data: what was gathered is the last line.
            m_done = true;
            break;
        }
        size_t start = m_pos;
        while (m_pos < m_len && m_buffer[m_pos] != '\r' && m_buffer[m_pos] != '\n')
            ++m_pos;
        line.append(m_buffer + start, m_pos - start);
        if (m_pos == m_len)
            continue;  // the line goes on in the next read
        char end = m_buffer[m_pos++];
        if (end == '\r') {
            // A CR LF pair may straddle two reads.
            if (m_pos == m_len)
                Refill();
            // After a Refill at the end, m_pos and m_len are both 0, so a lone final CR ends the
            // line cleanly.
            if (m_pos < m_len && m_buffer[m_pos] == '\n')
                ++m_pos;
        }
        break;
    }
    // find gives npos when there is no NUL, so min keeps the whole line.
    line.resize(std::min(line.size(), line.find('\0')));
    return true;
}
