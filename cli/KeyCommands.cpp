// keys ...: the key pair list, exports and import.
#include <cerrno>
#include <iostream>

#include "services/Repository.h"
#include "cli/Cli.h"
#include "cli/KeyPin.h"
#include "cli/ListEntry.h"
#include "cli/OutputFile.h"
#include "crypto/KeyFiles.h"
#include "res/StringTable.h"
#include "util/FileUtil.h"
#include "util/FolderPaths.h"
#include "util/Identifiers.h"
#include "util/TempFiles.h"

namespace {

using KeyEntry = ListEntry<CKeyPairList>;

bool FindEntry(CliContext& ctx, const std::string& text, KeyEntry& entry)
{
    return entry.Find(ctx, text, &CPelsundRepository::GetKeyPairList);
}

int KeysList(const Args&, CliContext& ctx)
{
    CPelsundRepository* repository = ctx.Repository();
    if (!repository)
        return kExitFailure;
    CKeyPairList& list = repository->GetKeyPairList();
    for (int i = 0; i < list.GetCount(); ++i) {
        const CKeyPairOfConf* entry = list.GetAt(i);
        std::string identifier = entry->file;
        if (identifier.size() > 4 && identifier.compare(identifier.size() - 4, 4, ".key") == 0)
            identifier.resize(identifier.size() - 4);
        std::string created;
        if (auto pair = list.LoadAt(i))
            FormatLocalDateTime(pair->GetCreationStamp(), created);
        ctx.out << i << "\t" << Printable(entry->name) << "\t" << Printable(identifier) << "\t" << created << "\n";
    }
    return kExitOk;
}

int KeysRename(const Args& args, CliContext& ctx)
{
    KeyEntry entry;
    if (!FindEntry(ctx, args.positional[0], entry))
        return kExitFailure;
    CKeyPairList& list = *entry.list;
    // The entry keeps its file; the name is what changes.
    bool ok = list.Update([&] {
        const CKeyPairOfConf* current = list.GetAt(entry.index);
        if (!current)
            return list.Decline(StoreError::Refused);
        return list.ReplaceRecord(entry.index, std::make_unique<CKeyPairOfConf>(args.positional[1], current->file));
    });
    return ok ? kExitOk : ctx.FailStore(list);
}

CListConfFile* KeyPairList(CliContext& ctx)
{
    CPelsundRepository* repository = ctx.Repository();
    return repository ? &repository->GetKeyPairList() : nullptr;
}

int KeysRemove(const Args& args, CliContext& ctx)
{
    return EditListEntry(args, ctx, ListEdit::Remove, KeyPairList(ctx));
}

int KeysUp(const Args& args, CliContext& ctx)
{
    return EditListEntry(args, ctx, ListEdit::Up, KeyPairList(ctx));
}

int KeysDown(const Args& args, CliContext& ctx)
{
    return EditListEntry(args, ctx, ListEdit::Down, KeyPairList(ctx));
}

// The entry INDEX names and an output OUT that may be written; false after
// reporting why not (status holds the exit status then).
bool PrepareExport(const Args& args, CliContext& ctx, KeyEntry& entry, int& status)
{
    status = kExitFailure;
    if (!FindEntry(ctx, args.positional[0], entry))
        return false;
    status = CheckOutputPath(ctx, args.positional[1], args.Has("--force"), {});
    return status == kExitOk;
}

// Without --force an export never replaces a file, also one that appeared
// after the check.
int ExportFailure(CliContext& ctx, const FileFailure& failure, int message)
{
    if (failure.error == EEXIST)
        return ctx.Fail(Str::CliOutputExists);
    return ctx.FailWithCause(message, failure.Text());
}

int KeysExportPublic(const Args& args, CliContext& ctx)
{
    KeyEntry entry;
    int status;
    if (!PrepareExport(args, ctx, entry, status))
        return status;
    const std::string& out = args.positional[1];
    auto pair = entry.list->LoadAt(entry.index);
    std::string temp;
    FileFailure failure;
    bool ok = pair && pair->WriteToTempFile(temp) &&
              (args.Has("--force") ? ReplaceFileAtomic(temp, out, kSharedFileMode, &failure)
                                   : CopyFileExclusive(temp, out, kSharedFileMode, &failure));
    if (!temp.empty())
        DeleteFileForce(temp);
    return ok ? kExitOk : ExportFailure(ctx, failure, Str::PublicKeyExportFailed);
}

int KeysExportPair(const Args& args, CliContext& ctx)
{
    KeyEntry entry;
    int status;
    if (!PrepareExport(args, ctx, entry, status))
        return status;
    FileFailure failure;
    if (entry.list->CopyKeyFileAt(entry.index, args.positional[1], args.Has("--force"), &failure))
        return kExitOk;
    return ExportFailure(ctx, failure, Str::KeyPairExportFailed);
}

int KeysImport(const Args& args, CliContext& ctx)
{
    const std::string& file = args.positional[0];
    const std::string& name = args.positional[1];
    CPelsundRepository* repository = ctx.Repository();
    if (!repository)
        return kExitFailure;
    CKeyPairList& list = repository->GetKeyPairList();
    auto at = InsertionPoint(args, ctx, list.GetCount());
    if (!at)
        return kExitFailure;
    // The import dialog's checks, in its order.
    if (name.empty())
        return ctx.Fail(Str::NameRequired);
    if (file.empty())
        return ctx.Fail(Str::FileNameRequired);
    if (!PathExists(file))
        return ctx.Fail(Str::ExportFileMissing);
    auto pair = ReadKeyPairExportFile(file);
    if (!pair)
        return ctx.Fail(Str::NotKeyPairExport);
    const std::string identifier = pair->GetIdentifier();
    if (list.ExistsByIdentifier(identifier))
        return ctx.Fail(Str::KeyPairExists);
    FileFailure failure;
    switch (list.ImportKeyFile(file, identifier, *at, std::make_unique<CKeyPairOfConf>(name, identifier + ".key"),
                               &failure)) {
    case CKeyPairList::Import::Done: return kExitOk;
    case CKeyPairList::Import::Exists: return ctx.Fail(Str::KeyPairExists);
    case CKeyPairList::Import::CopyFailed: return ctx.FailWithCause(Str::CliKeyImportFailed, failure.Text());
    case CKeyPairList::Import::NotSaved: break;
    }
    return list.GetLastError() == StoreError::Busy ? ctx.FailStore(list)
                                                   : ctx.FailWithCause(Str::CliKeyImportFailed, failure.Text());
}

}  // namespace

int KeysCreate(const Args& args, CliContext& ctx);

const std::vector<CommandSpec>& KeyCommands()
{
    static const std::vector<CommandSpec> commands = {
        {"keys", "list", "", {}, {}, 0, 0, KeysList},
        {"keys", "create",
         "NAME [--at INDEX] [--local] [--ftp URL] [--url URL] [--user NAME] [--password-stdin] [--anonymous 0|1] "
         "[--add-destination NAME [--no-check]]",
         {"--at", "--ftp", "--url", "--user", "--anonymous", "--add-destination"},
         {"--local", "--password-stdin", "--no-check"},
         1,
         1,
         KeysCreate},
        {"keys", "rename", "INDEX NAME", {}, {}, 2, 2, KeysRename},
        {"keys", "remove", "INDEX", {}, {}, 1, 1, KeysRemove},
        {"keys", "up", "INDEX", {}, {}, 1, 1, KeysUp},
        {"keys", "down", "INDEX", {}, {}, 1, 1, KeysDown},
        {"keys", "export-public", "INDEX OUT [--force]", {}, {"--force"}, 2, 2, KeysExportPublic, {1}},
        {"keys", "export-pair", "INDEX OUT [--force]", {}, {"--force"}, 2, 2, KeysExportPair, {1}},
        {"keys", "import", "FILE NAME [--at INDEX]", {"--at"}, {}, 2, 2, KeysImport, {0}},
        {"keys", "fingerprint", "INDEX", {}, {}, 1, 1, KeysFingerprint},
    };
    return commands;
}
