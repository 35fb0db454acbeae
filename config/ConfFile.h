// Common ground of the three configuration files: load by lines, save whole
// through a temporary file that then replaces the target atomically.
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CStagedFile;

// A value can be stored when it holds no CR, LF or NUL: a line end inside a
// value would forge further entries when the file is read back.
bool IsStorableText(const std::string& text);

class CConfFile {
public:
    explicit CConfFile(std::string fileName);
    virtual ~CConfFile();
    CConfFile(const CConfFile&) = delete;
    CConfFile& operator=(const CConfFile&) = delete;

    // Loads folder + fileName: a missing file is created empty, a folder of that
    // name is removed first. False (and path emptied) when the file can neither
    // be made nor opened, or when EndLoad fails.
    bool Load(const std::string& folder);
    virtual bool Save() = 0;

    const std::string& GetPath() const { return m_path; }
    const std::string& GetFileName() const { return m_fileName; }

protected:
    virtual bool ParseLine(const std::string& line) = 0;
    virtual void BeginLoad() {}
    virtual bool EndLoad() { return true; }

    // The three steps of every Save.
    FILE* OpenTemp();
    bool WriteEntry(FILE* stream, const std::string& key, const std::string& value);
    bool WriteRaw(FILE* stream, const std::string& text);
    bool CommitTemp(FILE* stream, bool ok);

private:
    std::string m_path;
    std::string m_fileName;
    // The save being written, beside the file it replaces.
    std::unique_ptr<CStagedFile> m_staged;
};

// A record of a list file: a name and a second field (the URL of a
// destination, the FILE of a key pair). Concrete records keep their own
// fields and expose them here for the shared parser and writer.
class CListRecord {
public:
    virtual ~CListRecord() = default;
    virtual std::string& NameField() = 0;
    virtual std::string& SecondField() = 0;
    const std::string& NameField() const { return const_cast<CListRecord*>(this)->NameField(); }
    const std::string& SecondField() const { return const_cast<CListRecord*>(this)->SecondField(); }
};

// The numbered-list layout: TOTAL=n, then per record "[i]" and its fields.
class CListConfFile : public CConfFile {
public:
    CListConfFile(std::string fileName, std::string nameKey, std::string secondKey)
        : CConfFile(std::move(fileName)), m_nameKey(std::move(nameKey)), m_secondKey(std::move(secondKey)) {}

    int GetCount() const { return static_cast<int>(m_records.size()); }
    // nullptr for an index outside the list.
    CListRecord* GetAt(int index) const;

    // Takes ownership; an index below 0 or above the count appends. Saves.
    // A record that cannot be stored (IsStorableText) is refused and the list stays as it was.
    bool Insert(int index, std::unique_ptr<CListRecord> record);
    // Index outside the list: false, record dropped. Unchanged record: true,
    // nothing written. Otherwise replaces and saves.
    bool Modify(int index, std::unique_ptr<CListRecord> record);
    virtual bool Delete(int index);
    bool MoveUp(int index);
    bool MoveDown(int index);

    virtual bool IsSame(int index, const CListRecord& record) const;
    virtual bool NameExists(const CListRecord& record, int exceptIndex) const;

    bool Save() override;

protected:
    bool ParseLine(const std::string& line) override;
    bool EndLoad() override;
    virtual std::unique_ptr<CListRecord> NewRecord() const = 0;
    bool AllocateSlots(long long n);

    std::vector<std::unique_ptr<CListRecord>> m_records;
    // While loading: the filled slots by index, and the TOTAL= count.
    std::map<long long, std::unique_ptr<CListRecord>> m_loading;
    long long m_declared = 0;
    long long m_current = -1;

private:
    std::string m_nameKey;    // "NAME="
    std::string m_secondKey;  // "URL=" or "FILE="
};
