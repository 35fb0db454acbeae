#include "config/ConfFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "config/StringFile.h"
#include "util/FileUtil.h"
#include "util/TempFiles.h"

bool CConfFile::Load(const std::string& folder)
{
    m_path = JoinPath(folder, m_fileName);
    if (IsDirectory(m_path) && !DeleteFolderTree(m_path)) {
        m_path.clear();
        return false;
    }
    if (!PathExists(m_path)) {
        int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kSecretFileMode);
        if (fd < 0) {
            m_path.clear();
            return false;
        }
        ::close(fd);
    }
    // Only a file (or a link to one) can be read and later replaced.
    C8riStringFile reader;
    if (!IsRegularFile(m_path) || !reader.Open(m_path)) {
        m_path.clear();
        return false;
    }
    BeginLoad();
    std::string line;
    while (reader.ReadLine(line)) {
        if (!ParseLine(line))
            break;
    }
    // A read error is no end of file: compacting would write a cut-short list.
    bool readOk = !reader.Failed();
    reader.Close();
    bool ok = EndLoad() && readOk;
    if (!ok)
        m_path.clear();
    return ok;
}

CConfFile::CConfFile(std::string fileName) : m_fileName(std::move(fileName)) {}

CConfFile::~CConfFile() = default;

FILE* CConfFile::OpenTemp()
{
    // Written in the store's own folder, where nothing outlives a killed save.
    m_staged = std::make_unique<CStagedFile>();
    if (m_path.empty() || !m_staged->Create(m_path, kSecretFileMode)) {
        m_staged.reset();
        return nullptr;
    }
    int fd = ::dup(m_staged->Fd());
    FILE* stream = fd < 0 ? nullptr : ::fdopen(fd, "wb");
    if (!stream) {
        if (fd >= 0)
            ::close(fd);
        m_staged.reset();
    }
    return stream;
}

bool CConfFile::WriteRaw(FILE* stream, const std::string& text)
{
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

bool CConfFile::WriteEntry(FILE* stream, const std::string& key, const std::string& value)
{
    if (!IsStorableText(value))
        return false;
    return WriteRaw(stream, key) && WriteRaw(stream, value) && WriteRaw(stream, "\r\n");
}

bool CConfFile::CommitTemp(FILE* stream, bool ok)
{
    if (std::fclose(stream) != 0)
        ok = false;
    // The replacement is atomic, so a failed save leaves the old file whole;
    // an uncommitted save is discarded.
    ok = ok && m_staged && m_staged->Commit(true);
    m_staged.reset();
    return ok;
}

CListRecord* CListConfFile::GetAt(int index) const
{
    if (index < 0 || index >= GetCount())
        return nullptr;
    return m_records[static_cast<size_t>(index)].get();
}

bool IsStorableText(const std::string& text)
{
    return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

namespace {

bool IsStorable(const CListRecord& record)
{
    return IsStorableText(record.NameField()) && IsStorableText(record.SecondField());
}

}  // namespace

bool CListConfFile::Insert(int index, std::unique_ptr<CListRecord> record)
{
    if (!record || !IsStorable(*record))
        return false;
    if (index < 0 || index > GetCount())
        index = GetCount();
    m_records.insert(m_records.begin() + index, std::move(record));
    return Save();
}

bool CListConfFile::Modify(int index, std::unique_ptr<CListRecord> record)
{
    if (index < 0 || index >= GetCount() || !record || !IsStorable(*record))
        return false;
    if (IsSame(index, *record))
        return true;
    m_records[static_cast<size_t>(index)] = std::move(record);
    return Save();
}

bool CListConfFile::Delete(int index)
{
    if (index < 0 || index >= GetCount())
        return false;
    m_records.erase(m_records.begin() + index);
    return Save();
}

bool CListConfFile::MoveUp(int index)
{
    if (index < 1 || index >= GetCount())
        return false;
    std::swap(m_records[static_cast<size_t>(index) - 1], m_records[static_cast<size_t>(index)]);
    return Save();
}

bool CListConfFile::MoveDown(int index)
{
    if (index < 0 || index >= GetCount() - 1)
        return false;
    std::swap(m_records[static_cast<size_t>(index)], m_records[static_cast<size_t>(index) + 1]);
    return Save();
}

bool CListConfFile::IsSame(int index, const CListRecord& record) const
{
    const CListRecord* stored = GetAt(index);
    return stored && stored->NameField() == record.NameField() && stored->SecondField() == record.SecondField();
}

bool CListConfFile::NameExists(const CListRecord& record, int exceptIndex) const
{
    for (int i = 0; i < GetCount(); ++i) {
        if (i != exceptIndex && m_records[static_cast<size_t>(i)]->NameField() == record.NameField())
            return true;
    }
    return false;
}

bool CListConfFile::Save()
{
    FILE* stream = OpenTemp();
    if (!stream)
        return false;
    bool ok = WriteEntry(stream, "TOTAL=", std::to_string(GetCount()));
    for (int i = 0; ok && i < GetCount(); ++i) {
        const CListRecord& record = *m_records[static_cast<size_t>(i)];
        ok = WriteRaw(stream, "[" + std::to_string(i) + "]\r\n") && WriteEntry(stream, m_nameKey, record.NameField()) &&
             WriteEntry(stream, m_secondKey, record.SecondField());
    }
    return CommitTemp(stream, ok);
}

bool CListConfFile::AllocateSlots(long long n)
{
    if (n <= 0) {
        m_declared = 0;
        return false;
    }
    m_declared = n;
    return true;
}

namespace {

bool StartsWith(const std::string& line, const std::string& prefix)
{
    return line.compare(0, prefix.size(), prefix) == 0;
}

// atoi-like: leading blanks, optional sign, digits up to the first non-digit;
// saturates instead of overflowing.
long long ParseCount(const std::string& text)
{
    errno = 0;
    long long value = std::strtoll(text.c_str(), nullptr, 10);
    return value;
}

}  // namespace

bool CListConfFile::ParseLine(const std::string& line)
{
    if (line.size() <= 1)
        return true;
    if (line.front() == '[' && line.back() == ']') {
        std::string digits = line.substr(1, line.size() - 2);
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
            return true;
        // Anything at or past the declared count ends the reading; the digit
        // count check keeps the conversion in range.
        if (digits.find_first_not_of('0') != std::string::npos && digits.size() - digits.find_first_not_of('0') > 18)
            return false;
        long long index = std::strtoll(digits.c_str(), nullptr, 10);
        if (index >= m_declared)
            return false;
        m_current = index;
        return true;
    }
    if (StartsWith(line, "TOTAL=")) {
        if (m_declared != 0)
            return false;
        long long n = ParseCount(line.substr(6));
        if (n > 0)
            AllocateSlots(n);
        return true;
    }
    bool isName = StartsWith(line, m_nameKey);
    bool isSecond = !isName && StartsWith(line, m_secondKey);
    if (!isName && !isSecond)
        return true;
    // A field line before any record header has no record to fill.
    if (m_current < 0)
        return true;
    // Only slots that a header names exist, so an absurd TOTAL= costs nothing.
    auto& slot = m_loading[m_current];
    if (!slot)
        slot = NewRecord();
    if (isName)
        slot->NameField() = line.substr(m_nameKey.size());
    else
        slot->SecondField() = line.substr(m_secondKey.size());
    return true;
}

bool CListConfFile::EndLoad()
{
    m_current = -1;
    long long declared = m_declared;
    m_declared = 0;
    for (auto& [index, record] : m_loading)
        m_records.push_back(std::move(record));
    m_loading.clear();
    if (static_cast<long long>(m_records.size()) == declared)
        return true;
    return Save();
}
