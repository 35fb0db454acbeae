// keys ...: the key pair list, exports and import.
#include <cerrno>
#include <iostream>

#include "services/KeyPairs.h"
#include "services/Repository.h"
#include "cli/Cli.h"
#include "cli/KeyPin.h"
#include "cli/ListEntry.h"
#include "cli/Passphrase.h"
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
    // Resolves the INDEX text to entry.list and entry.index in the key pair list; false means the
    // lookup failed.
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
        // Strips ".key" only when something comes before it: "abc.key" becomes "abc", while ".key"
        // alone stays as it is.
        if (identifier.size() > 4 && identifier.compare(identifier.size() - 4, 4, ".key") == 0)
            identifier.resize(identifier.size() - 4);
        std::string created;
        // When the pair cannot be loaded, created stays empty and the row ends with an empty
        // column.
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
    // The second positional argument is the new name; the table requires exactly two.
    return ctx.Report(RenameKeyPair(*entry.list, EntryRef::At(entry.index), args.positional[1]));
}

int KeysRemove(const Args& args, CliContext& ctx)
{
    KeyEntry entry;
    if (!FindEntry(ctx, args.positional[0], entry))
        return kExitFailure;
    return ctx.Report(RemoveKeyPair(*entry.list, EntryRef::At(entry.index)));
}

int MoveKey(const Args& args, CliContext& ctx, int step)
{
    KeyEntry entry;
    if (!FindEntry(ctx, args.positional[0], entry))
        return kExitFailure;
    return ctx.Report(MoveKeyPair(*entry.list, EntryRef::At(entry.index), step));
}

int KeysUp(const Args& args, CliContext& ctx)
{
    return MoveKey(args, ctx, -1);
}

int KeysDown(const Args& args, CliContext& ctx)
{
    return MoveKey(args, ctx, +1);
}

int KeysExportPublic(const Args& args, CliContext& ctx)
{
    KeyEntry entry;
    if (!FindEntry(ctx, args.positional[0], entry))
        return kExitFailure;
    // --force is passed on so that an existing OUT may be replaced.
    return ctx.Report(ExportPublicKey(*entry.list, entry.index, args.positional[1], args.Has("--force")));
}

// The passphrase of a protected pair, or "" for one without; false after
// saying why there is none.
bool ExistingPassphrase(CPassphraseSource& passphrases, CliContext& ctx, bool isProtected, CPassphrase& passphrase)
{
    // An unprotected pair needs no passphrase: true with passphrase left empty.
    if (!isProtected)
        return true;
    // With no passphrase source at hand, the failure is reported here rather than prompting.
    if (!passphrases.Available()) {
        ctx.Fail(Str::CliPassphraseNeeded);
        return false;
    }
    return passphrases.Read(Str::PassphrasePrompt, passphrase);
}

int KeysExportPair(const Args& args, CliContext& ctx)
{
    KeyEntry entry;
    if (!FindEntry(ctx, args.positional[0], entry))
        return kExitFailure;
    // A protected pair travels protected, byte for byte.
    if (!args.Has("--unprotected"))
        return ctx.Report(ExportKeyPair(*entry.list, entry.index, args.positional[1], args.Has("--force")));
    // Only the --unprotected path reads a passphrase; Valid() is false when the passphrase options
    // are misused, which gives the usage status.
    CPassphraseSource passphrases(args, ctx);
    if (!passphrases.Valid())
        return kExitUsage;
    // The warning goes to err before any passphrase is asked for.
    ctx.err << "varnholt-cli: " << LoadString(Str::CliUnprotectedExportWarning) << "\n";
    CPassphrase passphrase;
    if (!ExistingPassphrase(passphrases, ctx, IsKeyPairProtected(*entry.list, entry.index), passphrase))
        return kExitFailure;
    return ctx.Report(ExportKeyPairUnprotected(*entry.list, entry.index, args.positional[1], args.Has("--force"),
                                               passphrase.Text()));
}

int KeysPassphrase(const Args& args, CliContext& ctx)
{
    KeyEntry entry;
    if (!FindEntry(ctx, args.positional[0], entry))
        return kExitFailure;
    CPassphraseSource passphrases(args, ctx);
    if (!passphrases.Valid())
        return kExitUsage;
    // Both the old and the new passphrase must come from somewhere, so with no source the command
    // ends before reading either.
    if (!passphrases.Available())
        return ctx.Fail(Str::PassphraseInput);
    const bool wasProtected = IsKeyPairProtected(*entry.list, entry.index);
    CPassphrase old;
    CPassphrase now;
    // The descriptor always gives two lines: the old one (empty for none), the new one.
    if ((wasProtected || passphrases.FromFd()) && !passphrases.Read(Str::PassphraseOldPrompt, old))
        return kExitFailure;
    // From a terminal an unprotected pair skips the old prompt, so old stays empty and only the
    // new passphrase is read.
    if (!passphrases.ReadNew(Str::PassphraseNewPrompt, now))
        return kExitFailure;
    // The list's passphrase change decides whether old is correct; the message below follows only
    // a success.
    if (int status = ctx.Report(ChangeKeyPassphrase(*entry.list, entry.index, old.Text(), now.Text())))
        return status;
    // An empty new passphrase is reported as removed, any other as set.
    ctx.err << LoadString(now.Empty() ? Str::PassphraseRemoved : Str::PassphraseSet) << "\n";
    return kExitOk;
}

int KeysImport(const Args& args, CliContext& ctx)
{
    CPelsundRepository* repository = ctx.Repository();
    if (!repository)
        return kExitFailure;
    CKeyPairList& list = repository->GetKeyPairList();
    // --at is checked against the current count before the key file is read.
    auto at = InsertionPoint(args, ctx, list.GetCount());
    if (!at)
        return kExitFailure;
    // A protected pair is opened once to check it, and goes in still protected.
    CPassphraseSource passphrases(args, ctx);
    if (!passphrases.Valid())
        return kExitUsage;
    CPassphrase passphrase;
    // Whether the file is protected is read from the file itself before the import, so the
    // passphrase is asked for only when it is needed.
    if (!ExistingPassphrase(passphrases, ctx, IsKeyPairFileProtected(args.positional[0]), passphrase))
        return kExitFailure;
    return ctx.Report(ImportKeyPair(list, args.positional[0], args.positional[1], *at, nullptr, passphrase.Text()));
}

}  // namespace

int KeysCreate(const Args& args, CliContext& ctx);

const std::vector<CommandSpec>& KeyCommands()
{
    // keys create takes the most options: its key pair, the settings values, and an optional
    // destination added under the name given with --add-destination.
    static const std::vector<CommandSpec> commands = {
        {"keys", "list", "", {}, {}, 0, 0, KeysList},
        {"keys", "create",
         "NAME [--at INDEX] [--local] [--ftp URL] [--url URL] [--user NAME] [--password-stdin] [--anonymous 0|1] "
         "[--accept-host-key] [--add-destination NAME [--no-check]] [--passphrase-fd N]",
         {"--at", "--ftp", "--url", "--user", "--anonymous", "--add-destination", "--passphrase-fd"},
         {"--local", "--password-stdin", "--accept-host-key", "--no-check"},
         1,
         1,
         KeysCreate},
        {"keys", "rename", "INDEX NAME", {}, {}, 2, 2, KeysRename},
        {"keys", "remove", "INDEX", {}, {}, 1, 1, KeysRemove},
        {"keys", "up", "INDEX", {}, {}, 1, 1, KeysUp},
        {"keys", "down", "INDEX", {}, {}, 1, 1, KeysDown},
        {"keys", "export-public", "INDEX OUT [--force]", {}, {"--force"}, 2, 2, KeysExportPublic, {1}},
        {"keys", "export-pair", "INDEX OUT [--force] [--unprotected [--passphrase-fd N]]", {"--passphrase-fd"},
         {"--force", "--unprotected"}, 2, 2, KeysExportPair, {1}},
        {"keys", "import", "FILE NAME [--at INDEX] [--passphrase-fd N]", {"--at", "--passphrase-fd"}, {}, 2, 2,
         KeysImport, {0}},
        {"keys", "passphrase", "INDEX [--passphrase-fd N]", {"--passphrase-fd"}, {}, 1, 1, KeysPassphrase},
        {"keys", "fingerprint", "INDEX", {}, {}, 1, 1, KeysFingerprint},
    };
    return commands;
}
