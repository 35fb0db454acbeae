#include "services/KeyPairs.h"

#include <cerrno>

#include "crypto/KeyFiles.h"
#include "res/StringTable.h"
#include "services/OutputRules.h"
#include "util/FileUtil.h"

Outcome CheckImport(const CKeyPairList& list, const std::string& file, const std::string& name,
                    std::string& identifier)
{
    if (name.empty())
        return Outcome::Refuse(Str::NameRequired, kImportName);
    if (file.empty())
        return Outcome::Refuse(Str::FileNameRequired, kImportFile);
    if (!PathExists(file))
        return Outcome::Refuse(Str::ExportFileMissing, kImportFile);
    std::unique_ptr<CKeyPair> pair = ReadKeyPairExportFile(file);
    if (!pair)
        return Outcome::Refuse(Str::NotKeyPairExport, kImportFile);
    identifier = pair->GetIdentifier();
    if (list.ExistsByIdentifier(identifier))
        return Outcome::Refuse(Str::KeyPairExists, kImportFile);
    return Outcome::Success();
}

Outcome ImportKeyPair(CKeyPairList& list, const std::string& file, const std::string& name, int index,
                      const CListRecord* before)
{
    std::string identifier;
    Outcome checked = CheckImport(list, file, name, identifier);
    if (!checked.Ok())
        return checked;
    auto entry = std::make_unique<CKeyPairOfConf>(name, identifier + ".key");
    FileFailure failure;
    const CKeyPairList::Import done =
        before ? list.ImportKeyFileBefore(file, identifier, before, std::move(entry), &failure)
               : list.ImportKeyFile(file, identifier, index, std::move(entry), &failure);
    switch (done) {
    case CKeyPairList::Import::Done: return Outcome::Success();
    case CKeyPairList::Import::Exists: return Outcome::Refuse(Str::KeyPairExists, kImportFile);
    case CKeyPairList::Import::CopyFailed: break;
    case CKeyPairList::Import::NotSaved:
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
    if (failure.error == EEXIST)
        return Outcome::Fail(Str::CliOutputExists);
    return Outcome::Fail(message, failure.Text(), failure.error);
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
    const bool ok = pair && pair->WriteToTempFile(temp) &&
                    (replace ? ReplaceFileAtomic(temp, target, kSharedFileMode, &failure)
                             : CopyFileExclusive(temp, target, kSharedFileMode, &failure));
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
    if (list.CopyKeyFileAt(index, target, replace, &failure))
        return Outcome::Success();
    return ExportFailure(failure, Str::KeyPairExportFailed);
}

Outcome RenameKeyPair(CKeyPairList& list, const EntryRef& entry, const std::string& name)
{
    return EditEntry(list, entry, Str::StoreWriteFailed, [&](int at, Outcome&) {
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
