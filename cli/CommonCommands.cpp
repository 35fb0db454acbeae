// paths, dest ..., settings ...
#include <iostream>

#include "app/Repository.h"
#include "cli/Cli.h"
#include "cli/DestinationCheck.h"
#include "res/StringTable.h"
#include "util/FolderPaths.h"

namespace {

bool IsHttpUrl(const std::string& url)
{
    return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

int Paths(const Args&, CliContext& ctx)
{
    ctx.out << GetDataFolder() << "\n" << GetKeysFolder() << "\n" << GetTempFolder() << "\n";
    return kExitOk;
}

int DestList(const Args&, CliContext& ctx)
{
    CPelsundRepository* repository = ctx.Repository();
    if (!repository)
        return kExitFailure;
    CDestinationList& list = repository->GetDestinationList();
    for (int i = 0; i < list.GetCount(); ++i)
        ctx.out << i << "\t" << Printable(list.GetAt(i)->name) << "\t" << Printable(list.GetAt(i)->url) << "\n";
    return kExitOk;
}

// The destination dialog's checks in its order; 0 when the entry may be stored.
int CheckEntry(const CDestinationList& list, const CDestination& destination, int exceptIndex)
{
    if (destination.name.empty())
        return Str::NameRequired;
    if (list.NameExists(destination, exceptIndex))
        return Str::NameExists;
    if (!IsHttpUrl(destination.url))
        return Str::UrlSettingWrong;
    if (list.UrlExists(destination.url, exceptIndex))
        return Str::UrlExists;
    return 0;
}

// Runs the checks and, unless --no-check, the download and key check.
int CheckAll(const Args& args, CliContext& ctx, const CDestinationList& list, const CDestination& destination,
             int exceptIndex)
{
    if (int failure = CheckEntry(list, destination, exceptIndex))
        return ctx.Fail(failure);
    if (!args.Has("--no-check")) {
        std::string cause;
        if (int failure = CheckPublicKeyAtUrl(destination.url, cause))
            return ctx.FailWithCause(failure, cause);
    }
    return kExitOk;
}

int DestAdd(const Args& args, CliContext& ctx)
{
    CPelsundRepository* repository = ctx.Repository();
    if (!repository)
        return kExitFailure;
    CDestinationList& list = repository->GetDestinationList();
    auto at = InsertionPoint(args, ctx, list.GetCount());
    if (!at)
        return kExitFailure;
    auto destination = std::make_unique<CDestination>(args.positional[0], args.positional[1]);
    if (int status = CheckAll(args, ctx, list, *destination, -1))
        return status;
    if (!list.Insert(*at, std::move(destination)))
        return ctx.Fail(Str::CliWriteFailed);
    return kExitOk;
}

int DestModify(const Args& args, CliContext& ctx)
{
    CPelsundRepository* repository = ctx.Repository();
    if (!repository)
        return kExitFailure;
    CDestinationList& list = repository->GetDestinationList();
    auto index = EntryIndex(args.positional[0], ctx, list.GetCount());
    if (!index)
        return kExitFailure;
    auto destination = std::make_unique<CDestination>(args.positional[1], args.positional[2]);
    if (int status = CheckAll(args, ctx, list, *destination, *index))
        return status;
    if (!list.Modify(*index, std::move(destination)))
        return ctx.Fail(Str::CliWriteFailed);
    return kExitOk;
}

// remove, up and down share their index handling.
int DestEdit(const Args& args, CliContext& ctx, bool (CDestinationList::*operation)(int), bool noOpAllowed)
{
    CPelsundRepository* repository = ctx.Repository();
    if (!repository)
        return kExitFailure;
    CDestinationList& list = repository->GetDestinationList();
    auto index = EntryIndex(args.positional[0], ctx, list.GetCount());
    if (!index)
        return kExitFailure;
    if ((list.*operation)(*index))
        return kExitOk;
    // Up on the top entry and down on the bottom one do nothing, as in the window.
    bool nothingToDo = noOpAllowed && ((operation == &CDestinationList::MoveUp && *index == 0) ||
                                       (operation == &CDestinationList::MoveDown && *index == list.GetCount() - 1));
    return nothingToDo ? kExitOk : ctx.Fail(Str::CliWriteFailed);
}

int DestRemove(const Args& args, CliContext& ctx)
{
    return DestEdit(args, ctx, &CDestinationList::Delete, false);
}

int DestUp(const Args& args, CliContext& ctx)
{
    return DestEdit(args, ctx, &CDestinationList::MoveUp, true);
}

int DestDown(const Args& args, CliContext& ctx)
{
    return DestEdit(args, ctx, &CDestinationList::MoveDown, true);
}

int SettingsShow(const Args&, CliContext& ctx)
{
    CPelsundRepository* repository = ctx.Repository();
    if (!repository)
        return kExitFailure;
    const CInternetSetting& settings = repository->GetInternetSetting();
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
    CInternetSetting& settings = repository->GetInternetSetting();
    std::string ftp = args.Value("--ftp").value_or(settings.ftp);
    std::string user = args.Value("--user").value_or(settings.user);
    std::string url = args.Value("--url").value_or(settings.url);
    std::string password = settings.password;
    int anonymous = settings.anonymous;
    if (!TakeAnonymousOption(args, ctx, anonymous))
        return kExitFailure;
    if (args.Has("--password-stdin") && !ReadPasswordLine(ctx.in, password))
        return ctx.Fail(Str::CliPasswordInput);
    if (!ftp.empty() && ftp.rfind("ftp://", 0) != 0)
        return ctx.Fail(Str::FtpSettingWrong);
    if (!url.empty() && !IsHttpUrl(url))
        return ctx.Fail(Str::UrlSettingWrong);
    settings.ftp = ftp;
    settings.user = user;
    settings.password = password;
    settings.anonymous = anonymous;
    settings.url = url;
    if (!settings.Save())
        return ctx.Fail(Str::InetWriteFailed);
    return kExitOk;
}

}  // namespace

const std::vector<CommandSpec>& CommonCommands()
{
    static const std::vector<CommandSpec> commands = {
        {"", "paths", "", {}, {}, 0, 0, Paths},
        {"dest", "list", "", {}, {}, 0, 0, DestList},
        {"dest", "add", "NAME URL [--at INDEX] [--no-check]", {"--at"}, {"--no-check"}, 2, 2, DestAdd},
        {"dest", "modify", "INDEX NAME URL [--no-check]", {}, {"--no-check"}, 3, 3, DestModify},
        {"dest", "remove", "INDEX", {}, {}, 1, 1, DestRemove},
        {"dest", "up", "INDEX", {}, {}, 1, 1, DestUp},
        {"dest", "down", "INDEX", {}, {}, 1, 1, DestDown},
        {"settings", "show", "", {}, {}, 0, 0, SettingsShow},
        {"settings", "set", "[--ftp URL] [--user NAME] [--password-stdin] [--anonymous 0|1] [--url URL]",
         {"--ftp", "--user", "--anonymous", "--url"}, {"--password-stdin"}, 0, 0, SettingsSet},
    };
    return commands;
}
