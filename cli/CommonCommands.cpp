// paths, dest ..., settings ...
#include <iostream>

#include "app/Repository.h"
#include "cli/Cli.h"
#include "cli/DestinationCheck.h"
#include "cli/KeyPin.h"
#include "cli/ListEntry.h"
#include "crypto/KeyFiles.h"
#include "res/StringTable.h"
#include "util/FolderPaths.h"
#include "util/UrlText.h"

namespace {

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

// Runs the checks and, unless --no-check, the download and key check; key
// receives the key that was read.
int CheckAll(const Args& args, CliContext& ctx, const CDestinationList& list, const CDestination& destination,
             int exceptIndex, std::unique_ptr<CPublicKey>& key)
{
    if (int failure = CheckEntry(list, destination, exceptIndex))
        return ctx.Fail(failure);
    if (!args.Has("--no-check")) {
        std::string cause;
        if (int failure = CheckPublicKeyAtUrl(destination.url, cause, &key))
            return ctx.FailWithCause(failure, cause);
    }
    return kExitOk;
}

CListConfFile* DestinationList(CliContext& ctx)
{
    CPelsundRepository* repository = ctx.Repository();
    return repository ? &repository->GetDestinationList() : nullptr;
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
    const CDestination destination(args.positional[0], args.positional[1]);
    std::unique_ptr<CPublicKey> key;
    if (int status = CheckAll(args, ctx, list, destination, -1, key))
        return status;
    // The download is over; the list may have changed meanwhile, so the
    // checks run again on the list as read under the lock.
    int failure = 0;
    bool ok = list.Update([&] {
        if (*at > list.GetCount())
            return list.Decline(StoreError::Refused);
        if ((failure = CheckEntry(list, destination, -1)) != 0)
            return list.Decline(StoreError::Refused);
        return list.InsertRecord(*at, std::make_unique<CDestination>(destination));
    });
    if (ok)
        return key ? PinStoredKey(ctx, destination.url, *key) : kExitOk;
    return failure != 0 ? ctx.Fail(failure) : ctx.FailStore(list);
}

int DestModify(const Args& args, CliContext& ctx)
{
    ListEntry<CDestinationList> entry;
    if (!entry.Find(ctx, args.positional[0], &CPelsundRepository::GetDestinationList))
        return kExitFailure;
    CDestinationList& list = *entry.list;
    const int index = entry.index;
    const CDestination destination(args.positional[1], args.positional[2]);
    std::unique_ptr<CPublicKey> key;
    if (int status = CheckAll(args, ctx, list, destination, index, key))
        return status;
    // Under the same URL a changed key is refused before the list changes.
    if (key && list.GetAt(index)->url == destination.url && RefuseChangedKey(args, ctx, destination.url, *key))
        return kExitFailure;
    int failure = 0;
    std::string oldUrl;
    bool ok = list.Update([&] {
        if (index >= list.GetCount())
            return list.Decline(StoreError::Refused);
        if ((failure = CheckEntry(list, destination, index)) != 0)
            return list.Decline(StoreError::Refused);
        oldUrl = list.GetAt(index)->url;
        return list.ReplaceRecord(index, std::make_unique<CDestination>(destination));
    });
    if (ok) {
        if (key)
            if (int status = PinStoredKey(ctx, destination.url, *key))
                return status;
        return oldUrl != destination.url ? UnpinUnused(ctx, oldUrl) : kExitOk;
    }
    return failure != 0 ? ctx.Fail(failure) : ctx.FailStore(list);
}

int DestRemove(const Args& args, CliContext& ctx)
{
    ListEntry<CDestinationList> entry;
    if (!entry.Find(ctx, args.positional[0], &CPelsundRepository::GetDestinationList))
        return kExitFailure;
    CDestinationList& list = *entry.list;
    const int index = entry.index;
    std::string url;
    bool ok = list.Update([&] {
        if (index >= list.GetCount())
            return list.Decline(StoreError::Refused);
        url = list.GetAt(index)->url;
        return list.RemoveRecord(index);
    });
    if (!ok)
        return ctx.FailStore(list);
    return UnpinUnused(ctx, url);
}

int DestUp(const Args& args, CliContext& ctx)
{
    return EditListEntry(args, ctx, ListEdit::Up, DestinationList(ctx));
}

int DestDown(const Args& args, CliContext& ctx)
{
    return EditListEntry(args, ctx, ListEdit::Down, DestinationList(ctx));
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
    auto ftp = args.Value("--ftp");
    auto user = args.Value("--user");
    auto url = args.Value("--url");
    std::optional<std::string> password;
    int anonymous = -1;  // not given
    if (!TakeAnonymousOption(args, ctx, anonymous))
        return kExitFailure;
    if (args.Has("--password-stdin") && !ReadPasswordLine(ctx.in, password.emplace()))
        return ctx.Fail(Str::CliPasswordInput);
    if (ftp && !ftp->empty() && !HasScheme(*ftp, "ftp://"))
        return ctx.Fail(Str::FtpSettingWrong);
    if (url && !url->empty() && !IsHttpUrl(*url))
        return ctx.Fail(Str::UrlSettingWrong);
    // Only the values given change; the others stay as another process may
    // have just saved them.
    bool ok = settings.Update([&] {
        settings.ftp = ftp.value_or(settings.ftp);
        settings.user = user.value_or(settings.user);
        settings.url = url.value_or(settings.url);
        if (password)
            settings.SetPassword(*password);
        if (anonymous >= 0)
            settings.anonymous = anonymous;
        return StoreEdit::Save;
    });
    return ok ? kExitOk : ctx.FailStore(settings, Str::InetWriteFailed);
}

}  // namespace

const std::vector<CommandSpec>& CommonCommands()
{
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
