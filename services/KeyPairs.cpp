/*
 * Services over the key pair list. Import runs CheckImport's checks in order and then lets the
 * list copy the file and enter the entry; the exports pass CheckOutput and then copy the key file,
 * write a temporary public-key file or write unprotected bytes through a staged file. A passphrase
 * change rewrites the key file in place under the data folder's lock. Rename, remove and move go
 * to the ListEdits helpers, and buffers that held private-key bytes are cleansed after use.
 */
#include "services/KeyPairs.h"

#include <cerrno>

#include "config/StoreLock.h"
#include "crypto/KeyFiles.h"
#include "res/StringTable.h"
#include "services/OutputRules.h"
#include "util/FdIo.h"
#include "util/FileUtil.h"
#include "util/TempFiles.h"

Outcome CheckImport(const CKeyPairList& list, const std::string& file, const std::string& name,
                    std::string& identifier, const std::string& passphrase)
{
    if (name.empty())
        return Outcome::Refuse(Str::NameRequired, kImportName);
    if (file.empty())
        return Outcome::Refuse(Str::FileNameRequired, kImportFile);
    if (!PathExists(file))
        return Outcome::Refuse(Str::ExportFileMissing, kImportFile);
    bool locked = false;
    std::unique_ptr<CKeyPair> pair = ReadKeyPairExportFile(file, passphrase, &locked);
    // Tested before the null pair, so a wrong passphrase is told apart from a file that is no
    // export.
    if (locked)
        return Outcome::Refuse(Str::PassphraseWrong, kImportFile);
    if (!pair)
        return Outcome::Refuse(Str::NotKeyPairExport, kImportFile);
    identifier = pair->GetIdentifier();
    // Checked early for a clear refusal; the list's Exists result below catches a pair entered
    // since.
    if (list.ExistsByIdentifier(identifier))
        return Outcome::Refuse(Str::KeyPairExists, kImportFile);
    return Outcome::Success();
}

Outcome ImportKeyPair(CKeyPairList& list, const std::string& file, const std::string& name, int index,
                      const CListRecord* before, const std::string& passphrase)
{
    std::string identifier;
    Outcome checked = CheckImport(list, file, name, identifier, passphrase);
    if (!checked.Ok())
        return checked;
    auto entry = std::make_unique<CKeyPairOfConf>(name, identifier + ".key");
    FileFailure failure;
    const CKeyPairList::Import done =
        before ? list.ImportKeyFileBefore(file, identifier, before, std::move(entry), &failure)
               : list.ImportKeyFile(file, identifier, index, std::move(entry), &failure);
    switch (done) {
    case CKeyPairList::Import::Done: return Outcome::Success();
    // Another import entered the same pair between the check and the copy.
    case CKeyPairList::Import::Exists: return Outcome::Refuse(Str::KeyPairExists, kImportFile);
    case CKeyPairList::Import::CopyFailed: break;
    case CKeyPairList::Import::NotSaved:
        // A busy store gets the store's own message; every other failure reports the file failure.
        if (list.GetLastError() == StoreError::Busy)
            return Outcome::FromStore(list, Str::CliKeyImportFailed);
        break;
    }
    return Outcome::Fail(Str::CliKeyImportFailed, failure.Text(), failure.error);
}

Outcome EnterCreatedKeyPair(CKeyPairList& list, const std::string& name, const std::string& keyFile, int index,
                            const CListRecord* before)
{
    auto entry = std::make_unique<CKeyPairOfConf>(name, keyFile);
    const bool ok = before ? list.InsertWithFileBefore(before, std::move(entry))
                           : list.InsertWithFile(index, std::move(entry));
    return ok ? Outcome::Success() : Outcome::FromStore(list, Str::StoreWriteFailed);
}

namespace {

// Without replace an export never goes over a file, also one that appeared
// after the check.
Outcome ExportFailure(const FileFailure& failure, int message)
{
    // The file exists: an exclusive write refused it, shown without detail.
    if (failure.error == EEXIST)
        return Outcome::Fail(Str::CliOutputExists);
    return Outcome::Fail(message, failure.Text(), failure.error);
}

// Writes bytes as target: complete and on disk before it has the name.
bool WriteStaged(const std::string& bytes, const std::string& target, bool replace, FileFailure& failure)
{
    CStagedFile staged;
    // Short-circuit order: Commit runs only after every byte was written, and a failed step stops
    // the rest.
    const bool ok = staged.Create(target, kSecretFileMode) &&
                    !WriteAll(staged.Fd(), bytes.data(), bytes.size()).Failed() && staged.Commit(replace);
    // When the staged file recorded nothing, EIO on the target is reported.
    if (!ok)
        failure = staged.Failure().IsSet() ? staged.Failure() : FileFailure{EIO, target};
    return ok;
}

// The entry's pair with its private key open: PassphraseWrong when the
// passphrase does not open it.
Outcome LoadOpenPair(const CKeyPairList& list, int index, const std::string& passphrase, int failed,
                     std::unique_ptr<CKeyPair>& pair)
{
    pair = list.LoadAt(index);
    if (!pair)
        return Outcome::Fail(failed);
    // Unlocked before HasPrivateKey is asked, so a wrong passphrase gets its own message.
    if (!pair->Unlock(passphrase))
        return Outcome::Fail(Str::PassphraseWrong);
    if (!pair->HasPrivateKey())
        return Outcome::Fail(failed);
    return Outcome::Success();
}

}  // namespace

Outcome ExportPublicKey(const CKeyPairList& list, int index, const std::string& target, bool replace)
{
    Outcome allowed = CheckOutput(target, replace);
    if (!allowed.Ok())
        return allowed;
    std::unique_ptr<CKeyPair> pair = list.LoadAt(index);
    std::string temp;
    FileFailure failure;
    // With replace the target is swapped atomically; without it the copy is exclusive, and an
    // existing file fails with EEXIST.
    const bool ok = pair && pair->WriteToTempFile(temp) &&
                    (replace ? ReplaceFileAtomic(temp, target, kSharedFileMode, &failure)
                             : CopyFileExclusive(temp, target, kSharedFileMode, &failure));
    // The temporary public-key file goes whatever happened.
    if (!temp.empty())
        DeleteFileForce(temp);
    return ok ? Outcome::Success() : ExportFailure(failure, Str::PublicKeyExportFailed);
}

Outcome ExportKeyPair(const CKeyPairList& list, int index, const std::string& target, bool replace)
{
    Outcome allowed = CheckOutput(target, replace);
    if (!allowed.Ok())
        return allowed;
    FileFailure failure;
    // The key file is copied as stored, so a protected pair stays under its passphrase.
    if (list.CopyKeyFileAt(index, target, replace, &failure))
        return Outcome::Success();
    return ExportFailure(failure, Str::KeyPairExportFailed);
}

Outcome ExportKeyPairUnprotected(const CKeyPairList& list, int index, const std::string& target, bool replace,
                                 const std::string& passphrase)
{
    std::unique_ptr<CKeyPair> pair;
    Outcome opened = LoadOpenPair(list, index, passphrase, Str::KeyPairExportFailed, pair);
    return opened.Ok() ? ExportOpenKeyPair(*pair, target, replace) : opened;
}

Outcome ExportOpenKeyPair(const CKeyPair& pair, const std::string& target, bool replace)
{
    Outcome allowed = CheckOutput(target, replace);
    if (!allowed.Ok())
        return allowed;
    std::string bytes;
    FileFailure failure;
    // An empty passphrase builds the pair without protection.
    const bool ok =
        pair.HasPrivateKey() && pair.BuildFileBytes({}, bytes) && WriteStaged(bytes, target, replace, failure);
    // Cleansed also on failure, since the bytes hold the open private key.
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return ok ? Outcome::Success() : ExportFailure(failure, Str::KeyPairExportFailed);
}

bool IsKeyPairProtected(const CKeyPairList& list, int index)
{
    std::unique_ptr<CKeyPair> pair = list.LoadAt(index);
    return pair && pair->IsProtected();
}

bool IsKeyPairFileProtected(const std::string& path)
{
    std::unique_ptr<CKeyPair> pair = CKeyPair::ReadFromFile(path);
    return pair && pair->IsProtected();
}

Outcome ChangeKeyPassphrase(const CKeyPairList& list, int index, const std::string& oldPassphrase,
                            const std::string& newPassphrase)
{
    // Read before the lock; whether it still exists is checked once the lock is held.
    const std::string path = list.KeyFilePathAt(index);
    // Under the data folder's lock, and only while the pair is still there:
    // another process's removal must not be crossed by a new key file that
    // then lies in keys/ without a list entry.
    CStoreLock lock(FolderOf(list.GetPath()));
    if (!lock.IsHeld()) {
        FileFailure busy;
        busy.Set(lock.Error(), JoinPath(FolderOf(list.GetPath()), CStoreLock::kFileName));
        return Outcome::Fail(Str::PassphraseChangeFailed, busy.Text(), lock.Error());
    }
    // The pair's file vanished, so another process removed it; writing now would leave a file
    // without an entry.
    if (!path.empty() && !PathExists(path)) {
        FileFailure gone;
        gone.Set(ENOENT, path);
        return Outcome::Fail(Str::PassphraseChangeFailed, gone.Text(), ENOENT);
    }
    std::unique_ptr<CKeyPair> pair;
    Outcome opened = LoadOpenPair(list, index, oldPassphrase, Str::PassphraseChangeFailed, pair);
    // An entry without a key file path fails without detail.
    if (path.empty() || !opened.Ok())
        return path.empty() ? Outcome::Fail(Str::PassphraseChangeFailed) : opened;
    // Removing the passphrase of an unprotected pair is refused as pointless.
    if (!pair->IsProtected() && newPassphrase.empty())
        return Outcome::Fail(Str::PassphraseNotProtected);
    std::string bytes;
    FileFailure failure;
    const bool built = pair->BuildFileBytes(newPassphrase, bytes);
    // replace is true: the staged file takes the existing key file's name only after it is
    // complete.
    const bool ok = built && WriteStaged(bytes, path, true, failure);
    OPENSSL_cleanse(bytes.data(), bytes.size());
    if (!ok)
        return Outcome::Fail(Str::PassphraseChangeFailed, failure.Text(), failure.error);
    return Outcome::Success();
}

Outcome RenameKeyPair(CKeyPairList& list, const EntryRef& entry, const std::string& name)
{
    return EditEntry(list, entry, Str::StoreWriteFailed, [&](int at, Outcome&) {
        // The new record keeps the key file name of the record it replaces.
        return list.ReplaceRecord(at, std::make_unique<CKeyPairOfConf>(name, list.GetAt(at)->file));
    });
}

Outcome RemoveKeyPair(CKeyPairList& list, const EntryRef& entry, int* removedAt)
{
    return RemoveEntry(list, entry, Str::StoreWriteFailed, removedAt);
}

Outcome MoveKeyPair(CKeyPairList& list, const EntryRef& entry, int step)
{
    return MoveEntry(list, entry, step, Str::StoreWriteFailed);
}
