// The numbered-list layout shared by dest.conf, keys.conf and the pins.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>

#include "config/ConfFile.h"

CListRecord* CListConfFile::GetAt(int index) const
{
    // Any index outside the list, negative ones included, gives nullptr instead of failing.
    if (index < 0 || index >= GetCount())
        return nullptr;
    return m_records[static_cast<size_t>(index)].get();
}


namespace {

bool IsStorable(const CListRecord& record)
{
    return IsStorableText(record.NameField()) && IsStorableText(record.SecondField());
}

}  // namespace

StoreEdit CListConfFile::InsertRecord(int index, std::unique_ptr<CListRecord> record)
{
    if (!record || !IsStorable(*record))
        return Decline(StoreError::Refused);
    // An index outside 0..count appends: with three records, both -1 and 7 insert at position 3.
    if (index < 0 || index > GetCount())
        index = GetCount();
    m_records.insert(m_records.begin() + index, std::move(record));
    return StoreEdit::Save;
}

StoreEdit CListConfFile::ReplaceRecord(int index, std::unique_ptr<CListRecord> record)
{
    if (index < 0 || index >= GetCount() || !record || !IsStorable(*record))
        return Decline(StoreError::Refused);
    // An identical record is reported Unchanged so that no save follows.
    if (IsSame(index, *record))
        return StoreEdit::Unchanged;
    m_records[static_cast<size_t>(index)] = std::move(record);
    return StoreEdit::Save;
}

StoreEdit CListConfFile::RemoveRecord(int index)
{
    if (index < 0 || index >= GetCount())
        return Decline(StoreError::Refused);
    m_records.erase(m_records.begin() + index);
    return StoreEdit::Save;
}

StoreEdit CListConfFile::SwapRecords(int first, int second)
{
    // Refuses equal or out-of-range positions. So MoveUp of the first record (swap -1 and 0) and
    // MoveDown of the last record are declined.
    if (first < 0 || second < 0 || first >= GetCount() || second >= GetCount() || first == second)
        return Decline(StoreError::Refused);
    std::swap(m_records[static_cast<size_t>(first)], m_records[static_cast<size_t>(second)]);
    return StoreEdit::Save;
}

int CListConfFile::Find(const std::string& name, const std::string& second) const
{
    // Compares both fields byte for byte. The first match wins, so of duplicate records only the
    // earliest is ever found.
    for (int i = 0; i < GetCount(); ++i) {
        const CListRecord& record = *m_records[static_cast<size_t>(i)];
        if (record.NameField() == name && record.SecondField() == second)
            return i;
    }
    return -1;
}

namespace {

// An entry as the user chose it: copied, since reading the list again
// replaces the records.
struct EntryKey {
    explicit EntryKey(const CListRecord& record) : name(record.NameField()), second(record.SecondField()) {}
    std::string name;
    std::string second;
};

}  // namespace

bool CListConfFile::UpdateEntry(const CListRecord& entry, const std::function<StoreEdit(int index)>& edit)
{
    EntryKey key(entry);
    return Update([&] {
        int index = Find(key.name, key.second);
        // The entry is searched for again in the list as read under the lock. When it was removed
        // or changed meanwhile, the edit is declined as Gone.
        return index < 0 ? Decline(StoreError::Gone) : edit(index);
    });
}

bool CListConfFile::Insert(int index, std::unique_ptr<CListRecord> record)
{
    return Update([&] { return InsertRecord(index, std::move(record)); });
}

bool CListConfFile::InsertBefore(const CListRecord* entry, std::unique_ptr<CListRecord> record)
{
    std::optional<EntryKey> key;
    if (entry)
        key.emplace(*entry);
    return Update([&] {
        // A null entry inserts at the front, and so does an entry no longer found, since Find's -1
        // is raised to 0.
        int index = key ? Find(key->name, key->second) : 0;
        return InsertRecord(std::max(index, 0), std::move(record));
    });
}

bool CListConfFile::Modify(int index, std::unique_ptr<CListRecord> record)
{
    return Update([&] { return ReplaceRecord(index, std::move(record)); });
}

bool CListConfFile::Modify(const CListRecord& entry, std::unique_ptr<CListRecord> record)
{
    return UpdateEntry(entry, [&](int index) { return ReplaceRecord(index, std::move(record)); });
}

bool CListConfFile::Delete(int index)
{
    return Update([&] { return RemoveRecord(index); });
}

bool CListConfFile::Delete(const CListRecord& entry)
{
    return UpdateEntry(entry, [&](int index) { return RemoveRecord(index); });
}

bool CListConfFile::MoveUp(int index)
{
    return Update([&] { return SwapRecords(index - 1, index); });
}

bool CListConfFile::MoveUp(const CListRecord& entry)
{
    return UpdateEntry(entry, [&](int index) { return SwapRecords(index - 1, index); });
}

bool CListConfFile::MoveDown(int index)
{
    return Update([&] { return SwapRecords(index, index + 1); });
}

bool CListConfFile::MoveDown(const CListRecord& entry)
{
    return UpdateEntry(entry, [&](int index) { return SwapRecords(index, index + 1); });
}

bool CListConfFile::IsSame(int index, const CListRecord& record) const
{
    const CListRecord* stored = GetAt(index);
    // Both fields must match exactly; an index outside the list is never the same.
    return stored && stored->NameField() == record.NameField() && stored->SecondField() == record.SecondField();
}

bool CListConfFile::NameExists(const CListRecord& record, int exceptIndex) const
{
    // exceptIndex lets a record being modified skip its own slot; -1 checks against every record.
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
    // Writes TOTAL=n, then each record as a zero-based [i] header followed by its name and second
    // field lines. With two records that is TOTAL=2, [0], name, second, [1], name, second. A
    // failed write stops the loop and CommitTemp receives false.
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
    // Only the declared count is remembered. Records are created per header in ParseLine, not
    // reserved here.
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
    // Empty and one-character lines are skipped.
    if (line.size() <= 1)
        return true;
    if (line.front() == '[' && line.back() == ']') {
        std::string digits = line.substr(1, line.size() - 2);
        // Headers that are not all digits, such as "[x]" or "[-1]", are ignored instead of ending
        // the reading.
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
            return true;
        // Anything at or past the declared count ends the reading; the digit
        // count check keeps the conversion in range.
        if (digits.find_first_not_of('0') != std::string::npos && digits.size() - digits.find_first_not_of('0') > 18)
            return false;
        long long index = std::strtoll(digits.c_str(), nullptr, 10);
        // With no TOTAL= read yet, m_declared is 0, so any header ends the reading. With TOTAL=3,
        // headers [0] to [2] are read and [3] stops it.
        if (index >= m_declared)
            return false;
        m_current = index;
        return true;
    }
    if (StartsWith(line, "TOTAL=")) {
        // A second TOTAL= after a positive one ends the reading. A zero or negative count leaves
        // m_declared at 0.
        if (m_declared != 0)
            return false;
        long long n = ParseCount(line.substr(6));
        if (n > 0)
            AllocateSlots(n);
        return true;
    }
    // The name key is tested first, so a line that starts with both keys counts as a name line.
    bool isName = StartsWith(line, m_nameKey);
    bool isSecond = !isName && StartsWith(line, m_secondKey);
    if (!isName && !isSecond)
        return true;
    // A field line before any record header has no record to fill.
    if (m_current < 0)
        return true;
    // Only slots that a header names exist, so an absurd TOTAL= costs nothing.
    auto& slot = m_loading[m_current];
    // Field lines after a repeated header overwrite the same slot. A header followed by no field
    // lines creates no record.
    if (!slot)
        slot = NewRecord();
    if (isName)
        slot->NameField() = line.substr(m_nameKey.size());
    else
        slot->SecondField() = line.substr(m_secondKey.size());
    return true;
}

bool CListConfFile::EndLoad(bool& needsTidy)
{
    m_current = -1;
    // m_declared and m_current are reset before the records move, so a following load starts
    // clean; the records are appended in m_loading's iteration order.
    long long declared = m_declared;
    m_declared = 0;
    for (auto& [index, record] : m_loading)
        m_records.push_back(std::move(record));
    m_loading.clear();
    // Missing records are dropped and the rest numbered again by the next save.
    needsTidy = static_cast<long long>(m_records.size()) != declared;
    return true;
}

void CListConfFile::TakeContent(CConfFile& other)
{
    // Only the records are taken over; other has to be a CListConfFile, as the static_cast
    // assumes.
    m_records = std::move(static_cast<CListConfFile&>(other).m_records);
}

bool CListConfFile::SameContent(const CConfFile& other) const
{
    // Order matters: the same records in another order count as different content.
    const auto& records = static_cast<const CListConfFile&>(other).m_records;
    if (records.size() != m_records.size())
        return false;
    for (size_t i = 0; i < records.size(); ++i) {
        if (records[i]->NameField() != m_records[i]->NameField() ||
            records[i]->SecondField() != m_records[i]->SecondField())
            return false;
    }
    return true;
}
