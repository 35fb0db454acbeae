// paths, dest ..., settings ...
#include <iostream>

#include "services/Destinations.h"
#include "services/Repository.h"
#include "services/Settings.h"
#include "cli/Cli.h"
#include "services/DestinationCheck.h"
#include "cli/KeyPin.h"
#include "cli/ListEntry.h"
#include "crypto/KeyFiles.h"
#include "res/StringTable.h"
#include "util/FolderPaths.h"

namespace {

// Prints the data, keys and temp folders, one per line, in that order.
int Paths(const Args&, CliContext& ctx)
{
    ctx.out << GetDataFolder() << "\n" << GetKeysFolder() << "\n" << GetTempFolder() << "\n";
    return kExitOk;
}

int DestList(const Args&, CliContext& ctx)
{
    // Each command that needs the repository stops with a failure status when ctx.Repository()
    // gives none.
    CPelsundRepository* repository = ctx.Repository();
    if (!repository)
        return kExitFailure;
    CDestinationList& list = repository->GetDestinationList();
    for (int i = 0; i < list.GetCount(); ++i)
        ctx.out << i << "\t" << Printable(list.GetAt(i)->name) << "\t" << Printable(list.GetAt(i)->url) << "\n";
    return kExitOk;
}

// The checks and, unless --no-check, the download and key check; key
// receives the key that was read.
int CheckAll(const Args& args, CliContext& ctx, const CDestinationList& list, const CDestination& destination,
             int exceptIndex, std::unique_ptr<CPublicKey>& key)
{
    // Report returns nonzero for a refused destination. DestAdd passes -1 as exceptIndex and
    // DestModify the index of the entry it replaces.
    if (int status = ctx.Report(CheckDestination(list, destination, exceptIndex)))
        return status;
    // With --no-check nothing is downloaded, key stays null and Seen gives an empty KeySeen.
    if (!args.Has("--no-check")) {
        std::string cause;
        if (int failure = CheckPublicKeyAtUrl(destination.url, cause, &key))
            return ctx.FailWithCause(failure, cause);
    }
    return kExitOk;
}

KeySeen Seen(const std::unique_ptr<CPublicKey>& key)
{
    return key ? SeenKey(*key) : KeySeen{};
}

int DestAdd(const Args& args, CliContext& ctx)
{
    CPelsundRepository* repository = ctx.Repository();
    if (!repository)
        return kExitFailure;
    CDestinationList& list = repository->GetDestinationList();
    // The position from --at, checked against the current count; empty after a refusal.
    auto at = InsertionPoint(args, ctx, list.GetCount());
    if (!at)
        return kExitFailure;
    // Exactly two positional arguments are guaranteed by the table's counts for dest add: NAME
    // then URL.
    const CDestination destination(args.positional[0], args.positional[1]);
    std::unique_ptr<CPublicKey> key;
    if (int status = CheckAll(args, ctx, list, destination, -1, key))
        return status;
    return ctx.Report(AddDestination(*repository, AtIndex(*at), destination, Seen(key)));
}

int DestModify(const Args& args, CliContext& ctx)
{
    ListEntry<CDestinationList> entry;
    if (!entry.Find(ctx, args.positional[0], &CPelsundRepository::GetDestinationList))
        return kExitFailure;
    CDestinationList& list = *entry.list;
    const CDestination destination(args.positional[1], args.positional[2]);
    std::unique_ptr<CPublicKey> key;
    if (int status = CheckAll(args, ctx, list, destination, entry.index, key))
        return status;
    // Under the same URL a changed key is refused before the list changes.
    if (key && list.GetAt(entry.index)->url == destination.url && RefuseChangedKey(args, ctx, destination.url, *key))
        return kExitFailure;
    // Find succeeded above, so ctx.Repository() gives the repository here.
    return ctx.Report(ModifyDestination(*ctx.Repository(), EntryRef::At(entry.index), destination, Seen(key)));
}

int DestRemove(const Args& args, CliContext& ctx)
{
    CPelsundRepository* repository = ctx.Repository();
    if (!repository)
        return kExitFailure;
    // Turns the INDEX text into an entry index within the list's count; empty after a refusal,
    // which ends with a failure.
    auto index = EntryIndex(args.positional[0], ctx, repository->GetDestinationList().GetCount());
    return index ? ctx.Report(RemoveDestination(*repository, EntryRef::At(*index))) : kExitFailure;
}

int MoveDest(const Args& args, CliContext& ctx, int step)
{
    CPelsundRepository* repository = ctx.Repository();
    if (!repository)
        return kExitFailure;
    auto index = EntryIndex(args.positional[0], ctx, repository->GetDestinationList().GetCount());
    return index ? ctx.Report(MoveDestination(*repository, EntryRef::At(*index), step)) : kExitFailure;
}

int DestUp(const Args& args, CliContext& ctx)
{
    // Up passes step -1 and down +1 to the same move.
    return MoveDest(args, ctx, -1);
}

int DestDown(const Args& args, CliContext& ctx)
{
    return MoveDest(args, ctx, +1);
}

int SettingsShow(const Args&, CliContext& ctx)
{
    CPelsundRepository* repository = ctx.Repository();
    if (!repository)
        return kExitFailure;
    const CInternetSetting& settings = ReadSettings(*repository);
    // Says where the password is kept before the values are printed.
    ctx.TellPasswordPlace(settings);
    ctx.out << "FTP=" << settings.ftp << "\n"
            << "USER=" << settings.user << "\n"
            << "PASSWORD=" << (settings.password.empty() ? "(empty)" : "(set)") << "\n"
            << "ANONYMOUS=" << settings.anonymous << "\n"
            << "URL=" << settings.url << "\n";
    return kExitOk;
}

int SettingsSet(const Args& args, CliContext& ctx)
{
    CPelsundRepository* repository = ctx.Repository();
    if (!repository)
        return kExitFailure;
    SettingsChange change;
    change.ftp = args.Value("--ftp");
    change.user = args.Value("--user");
    change.url = args.Value("--url");
    // Stays -1 unless --anonymous gave a value, so change.anonymous is set only when the option
    // was given.
    int anonymous = -1;  // not given
    if (!TakeAnonymousOption(args, ctx, anonymous))
        return kExitFailure;
    if (anonymous >= 0)
        change.anonymous = anonymous;
    // emplace creates the password only with --password-stdin, so an unset optional means no
    // password was given; a failed read stops before anything is saved.
    if (args.Has("--password-stdin") && !ReadPasswordLine(ctx.in, change.password.emplace()))
        return ctx.Fail(Str::CliPasswordInput);
    // The status is kept so that the password's place is told even after a failed save.
    const int status = ctx.Report(SaveSettings(*repository, change));
    ctx.TellPasswordPlace(repository->GetInternetSetting());
    return status;
}

}  // namespace

const std::vector<CommandSpec>& CommonCommands()
{
    // Each entry gives group, name, synopsis, value options, flag options, the least and most
    // positional arguments, and the handler; an empty group makes a top-level command.
    static const std::vector<CommandSpec> commands = {
        {"", "paths", "", {}, {}, 0, 0, Paths},
        {"dest", "list", "", {}, {}, 0, 0, DestList},
        {"dest", "add", "NAME URL [--at INDEX] [--no-check]", {"--at"}, {"--no-check"}, 2, 2, DestAdd},
        {"dest", "modify", "INDEX NAME URL [--no-check] [--accept-new-key]", {}, {"--no-check", "--accept-new-key"}, 3,
         3, DestModify},
        {"dest", "remove", "INDEX", {}, {}, 1, 1, DestRemove},
        {"dest", "up", "INDEX", {}, {}, 1, 1, DestUp},
        {"dest", "down", "INDEX", {}, {}, 1, 1, DestDown},
        {"dest", "fingerprint", "INDEX|NAME", {}, {}, 1, 1, DestFingerprint},
        {"settings", "show", "", {}, {}, 0, 0, SettingsShow},
        {"settings", "set", "[--ftp URL] [--user NAME] [--password-stdin] [--anonymous 0|1] [--url URL]",
         {"--ftp", "--user", "--anonymous", "--url"}, {"--password-stdin"}, 0, 0, SettingsSet},
    };
    return commands;
}
