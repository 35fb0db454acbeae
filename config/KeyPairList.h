// The user's key pairs: display name and key pair file name (relative to the
// keys folder), in display order, kept in "keys.conf".
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/ConfFile.h"
#include "crypto/KeyFiles.h"
#include "crypto/KeyPairSource.h"
#include "util/TempFiles.h"

class CKeyPairOfConf : public CListRecord {
public:
    CKeyPairOfConf() = default;
    CKeyPairOfConf(std::string name, std::string file) : name(std::move(name)), file(std::move(file)) {}
    std::string& NameField() override { return name; }
    std::string& SecondField() override { return file; }

    std::string name;
    std::string file;  // identifier + ".key" for every entry the program makes
};

class CKeyPairList : public CListConfFile, public IKeyPairSource {
public:
    CKeyPairList() : CListConfFile("keys.conf", "NAME=", "FILE=") {}

    CKeyPairOfConf* GetAt(int index) const
    {
        return static_cast<CKeyPairOfConf*>(CListConfFile::GetAt(index));
    }

    // Removes the entry, and its key pair file once the list is saved and no
    // other entry names it (a missing file is no error): a failed save keeps
    // both. Declines when a folder bears the file's name. An entry whose file
    // is no plain name in the keys folder goes without touching any file.
    StoreEdit RemoveRecord(int index) override;

    // Enters a key pair whose file this run has just written in the keys
    // folder (announced by MarkKeyFile), at index or before the entry. When
    // the entry cannot be saved the file is removed again: a pair nobody lists
    // could open nothing.
    bool InsertWithFile(int index, std::unique_ptr<CKeyPairOfConf> entry);
    bool InsertWithFileBefore(const CListRecord* before, std::unique_ptr<CKeyPairOfConf> entry);

    enum class Import { Done, Exists, CopyFailed, NotSaved };
    // Copies a key pair export file into the keys folder as the entry's file
    // and enters it, as one change under the data folder's lock, so that of
    // several imports of one pair exactly one enters it (the others see
    // Exists). failure receives the cause of CopyFailed and NotSaved.
    Import ImportKeyFile(const std::string& source, const std::string& identifier, int index,
                         std::unique_ptr<CKeyPairOfConf> entry, FileFailure* failure = nullptr);
    Import ImportKeyFileBefore(const std::string& source, const std::string& identifier, const CListRecord* before,
                               std::unique_ptr<CKeyPairOfConf> entry, FileFailure* failure = nullptr);

    // True when some entry's file begins with the identifier (byte-wise).
    bool ExistsByIdentifier(const std::string& identifier) const;
    // The pair of the first such entry, read from its file; nullptr when there
    // is none or it cannot be read.
    std::unique_ptr<CKeyPair> LoadByIdentifier(const std::string& identifier) const override;
    std::unique_ptr<CKeyPair> LoadAt(int index) const;
    // Copies the entry's key pair file to target (mode 0600), atomically:
    // over an existing file when replace is set, otherwise never over one
    // (the cause is then EEXIST, also for a file that appeared meanwhile).
    bool CopyKeyFileAt(int index, const std::string& target, bool replace = true,
                       FileFailure* failure = nullptr) const;

    // Keys folder + the entry's file; "" for an index outside the list or a
    // file value that is not a plain file name.
    std::string KeyFilePathAt(int index) const;

protected:
    std::unique_ptr<CListRecord> NewRecord() const override { return std::make_unique<CKeyPairOfConf>(); }
    std::unique_ptr<CConfFile> MakeEmpty() const override { return std::make_unique<CKeyPairList>(); }

    void BeginEdit() override;
    void EndUpdate(bool saved) override;

private:
    int FindByIdentifier(const std::string& identifier) const;
    bool NamesFile(const std::string& file) const;
    bool InsertNewFile(const std::function<int()>& position, std::unique_ptr<CKeyPairOfConf> entry);
    Import ImportAt(const std::string& source, const std::string& identifier,
                    const std::function<int()>& position, std::unique_ptr<CKeyPairOfConf> entry,
                    FileFailure* failure);

    // Key files of entries removed by the update under way.
    std::vector<std::string> m_removedFiles;
    // The key file the update under way brings in: removed when not saved.
    std::string m_addedFile;
};

// True when a FILE= value names a file right in the keys folder.
bool IsPlainKeyFileName(const std::string& file);

// A key file being added to or dropped from the keys folder is announced by a
// marker beside it (".pending-<pid>-<file>"), so that a run cut short between
// the key file and keys.conf leaves a trace: the next change of the list, made
// under the lock, removes the key file of a dead process's marker unless an
// entry names it. Nothing else in the keys folder is ever deleted that way.
bool MarkKeyFile(const std::string& file);
void UnmarkKeyFile(const std::string& file);
// Settles the markers of processes that no longer run, as said above; the
// caller holds the data folder's lock and passes the list as read under it.
// Returns how many key files went.
int SettleKeyFileMarkers(const CKeyPairList& list);
// True when the keys folder holds a marker of a process that no longer runs.
bool HasDeadKeyFileMarkers();
