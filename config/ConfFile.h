// Common ground of the three configuration files: load by lines, save whole
// through a temporary file that then replaces the target atomically.
#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "util/TempFiles.h"

class CStagedFile;

// A value can be stored when it holds no CR, LF or NUL: a line end inside a
// value would forge further entries when the file is read back.
bool IsStorableText(const std::string& text);

// Why the last change of a store did not happen.
enum class StoreError {
    None,
    Busy,     // another process kept the data folder's lock for the whole wait
    Read,     // the store could not be read again before the change
    Write,    // the store could not be saved; the file is as it was
    Gone,     // the entry the change was for is no longer in the list
    Refused,  // the change itself was refused (bad index, a value that cannot be stored)
};

// What an edit inside CConfFile::Update did.
enum class StoreEdit {
    Save,       // changed: write the store
    Unchanged,  // nothing to write; the update succeeds
    Declined,   // refused: nothing is written and the update fails
};

class CConfFile {
public:
    explicit CConfFile(std::string fileName);
    virtual ~CConfFile();
    CConfFile(const CConfFile&) = delete;
    CConfFile& operator=(const CConfFile&) = delete;

    // Loads folder + fileName: a missing file is created empty. False (and path
    // emptied) when the file can neither be made nor read whole (a folder of
    // that name is the user's and stays), or when the tidy-up save of a
    // damaged list fails; a failed read never writes.
    bool Load(const std::string& folder);
    // Writes the store as it is in memory. Changes go through Update instead.
    virtual bool Save() = 0;

    // One change as a read-modify-write under the data folder's lock: the store
    // is read again from disk, edit changes it in memory, and the store is
    // saved when edit says so. On any failure the store holds what is on disk
    // and GetLastError tells why.
    bool Update(const std::function<StoreEdit()>& edit);
    StoreError GetLastError() const { return m_lastError; }
    // The system's cause of the last failed load or save, when there is one.
    const FileFailure& GetFailure() const { return m_failure; }
    // For an edit inside Update: records why it declines.
    StoreEdit Decline(StoreError why);

    // Reads the store again when its file changed since this process last read
    // or wrote it (no lock: saves are atomic renames). True when the content
    // in memory changed; false when nothing changed or the file cannot be read
    // (the store then keeps what it had).
    bool Refresh();

    const std::string& GetPath() const { return m_path; }
    const std::string& GetFileName() const { return m_fileName; }

    // Where a damaged file of this store was kept aside by a load or change
    // since the last call; "" when none was.
    std::string TakeSetAside();

protected:
    virtual bool ParseLine(const std::string& line) = 0;
    virtual void BeginLoad() {}
    // After the last line: false fails the load; needsTidy asks for a save
    // that writes the file again in its clean form.
    virtual bool EndLoad(bool& needsTidy)
    {
        needsTidy = false;
        return true;
    }
    // A store that tells a damaged file from a clean one: such a file is never
    // written over. Under the lock it is renamed "<name>.damaged-<date>" and
    // the store goes on empty; read without the lock it is left alone.
    virtual bool Damaged() const { return false; }
    // Under the lock, once the store was read again and before the edit.
    virtual void BeginEdit() {}
    // After the edit of an Update, still under the lock: whether the store was saved.
    virtual void EndUpdate(bool /*saved*/) {}
    // A new, empty store of the same kind, to read a file into.
    virtual std::unique_ptr<CConfFile> MakeEmpty() const = 0;
    // Takes over the content of another store of the same kind.
    virtual void TakeContent(CConfFile& other) = 0;
    virtual bool SameContent(const CConfFile& other) const = 0;

    // The three steps of every Save.
    FILE* OpenTemp();
    bool WriteEntry(FILE* stream, const std::string& key, const std::string& value);
    bool WriteRaw(FILE* stream, const std::string& text);
    bool CommitTemp(FILE* stream, bool ok);

private:
    // Records why the load failed and forgets the path; always false.
    bool FailLoad(int error);
    // Reads path into this store (fresh from MakeEmpty); false on a read error.
    bool ReadFile(const std::string& path, bool& needsTidy);
    // Reads the file into a fresh store and takes it over; a missing file reads
    // as an empty store. False, store unchanged, when it cannot be read, or
    // when it is damaged and not underLock.
    bool Reread(bool underLock, bool* changed = nullptr);
    // Renames the damaged file aside; false when it cannot.
    bool SetAside();
    // Where saves go: the file a linked store points to, so the link stays.
    std::string SaveTarget() const;
    struct FileState {
        unsigned long long device = 0, inode = 0;
        long long size = -1, mtimeNs = 0, ctimeNs = 0;
        bool operator==(const FileState&) const = default;
    };
    FileState CurrentFileState() const;

    std::string m_path;
    std::string m_fileName;
    StoreError m_lastError = StoreError::None;
    FileFailure m_failure;
    std::string m_setAside;
    // What the file looked like when this process last read or wrote it.
    FileState m_fileState;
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
    // Index of the first record with this name and second field, or -1.
    int Find(const std::string& name, const std::string& second) const;

    // The changes. Each one is an Update: an index addresses the list as read
    // under the lock; an entry (name and second field) is looked up in it, and
    // the change fails with StoreError::Gone when it is not there.
    // Takes ownership; an index below 0 or above the count appends.
    // A record that cannot be stored (IsStorableText) is refused and the list stays as it was.
    bool Insert(int index, std::unique_ptr<CListRecord> record);
    // Inserts before the entry, or at the top when there is none or it is gone.
    bool InsertBefore(const CListRecord* entry, std::unique_ptr<CListRecord> record);
    // Index outside the list: false, record dropped. Unchanged record: true,
    // nothing written. Otherwise replaces and saves.
    bool Modify(int index, std::unique_ptr<CListRecord> record);
    bool Modify(const CListRecord& entry, std::unique_ptr<CListRecord> record);
    bool Delete(int index);
    bool Delete(const CListRecord& entry);
    bool MoveUp(int index);
    bool MoveUp(const CListRecord& entry);
    bool MoveDown(int index);
    bool MoveDown(const CListRecord& entry);

    // An Update whose edit gets the entry's index in the list as read under
    // the lock; fails with StoreError::Gone when the entry is not there.
    bool UpdateEntry(const CListRecord& entry, const std::function<StoreEdit(int index)>& edit);

    // In-memory edits, for an edit inside Update; Declined (with the reason
    // set) when the edit cannot be made.
    StoreEdit InsertRecord(int index, std::unique_ptr<CListRecord> record);
    StoreEdit ReplaceRecord(int index, std::unique_ptr<CListRecord> record);
    virtual StoreEdit RemoveRecord(int index);
    StoreEdit SwapRecords(int first, int second);

    virtual bool IsSame(int index, const CListRecord& record) const;
    virtual bool NameExists(const CListRecord& record, int exceptIndex) const;

    bool Save() override;

protected:
    bool ParseLine(const std::string& line) override;
    bool EndLoad(bool& needsTidy) override;
    void TakeContent(CConfFile& other) override;
    bool SameContent(const CConfFile& other) const override;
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
