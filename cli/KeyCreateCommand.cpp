// keys create: a new key pair, published and read back as the settings or
// options say, then entered in the list.
#include <iostream>

#include "app/KeyCreation.h"
#include "app/Repository.h"
#include "cli/Cli.h"
#include "cli/DestinationCheck.h"
#include "cli/KeyPin.h"
#include "crypto/KeyFiles.h"
#include "res/StringTable.h"

namespace {

// The destination dialog's name checks; 0 when the name may be registered.
int CheckDestinationName(const CDestinationList& list, const std::string& name)
{
    if (name.empty())
        return Str::NameRequired;
    if (list.NameExists(CDestination(name, ""), -1))
        return Str::NameExists;
    return 0;
}

// Why --add-destination adds nothing, said on standard error; the key pair
// itself was made.
void SayNotAdded(CliContext& ctx, int reason)
{
    ctx.err << "varnholt-cli: " << LoadString(Str::CliDestinationNotAdded) << ": " << LoadString(reason) << "\n";
}

// Registers the published URL as a destination: its key is read back first,
// as the destination dialog does, unless --no-check.
int AddDestination(const Args& args, CliContext& ctx, CDestinationList& list, const std::string& name,
                   const std::string& url)
{
    auto destination = std::make_unique<CDestination>(name, url);
    std::string cause;
    std::unique_ptr<CPublicKey> key;
    if (!args.Has("--no-check")) {
        if (int failure = CheckPublicKeyAtUrl(url, cause, &key))
            return ctx.FailWithCause(failure, cause);
    }
    // The list may have changed during the download: checked again under the lock.
    int failure = 0;
    bool urlExists = false;
    bool ok = list.Update([&] {
        if ((failure = CheckDestinationName(list, name)) != 0)
            return list.Decline(StoreError::Refused);
        if ((urlExists = list.UrlExists(url, -1)))
            return StoreEdit::Unchanged;
        return list.InsertRecord(0, std::move(destination));
    });
    if (urlExists)
        SayNotAdded(ctx, Str::UrlExists);
    if (ok)
        return key && !urlExists ? PinStoredKey(ctx, url, *key) : kExitOk;
    return failure != 0 ? ctx.Fail(failure) : ctx.FailStore(list);
}

}  // namespace

int KeysCreate(const Args& args, CliContext& ctx)
{
    CPelsundRepository* repository = ctx.Repository();
    if (!repository)
        return kExitFailure;
    CKeyPairList& list = repository->GetKeyPairList();
    auto at = InsertionPoint(args, ctx, list.GetCount());
    if (!at)
        return kExitFailure;

    // Every setting not given starts from the internet settings, as the dialog's fields do.
    const CInternetSetting& settings = repository->GetInternetSetting();
    KeyCreationInput input;
    input.name = args.positional[0];
    input.ftpUrl = args.Has("--local") ? std::string() : args.Value("--ftp").value_or(settings.ftp);
    input.url = args.Value("--url").value_or(settings.url);
    input.user = args.Value("--user").value_or(settings.user);
    input.password = settings.password;
    int anonymous = settings.anonymous;
    if (!TakeAnonymousOption(args, ctx, anonymous))
        return kExitFailure;
    input.anonymous = anonymous == 1;
    if (args.Has("--password-stdin") && !ReadPasswordLine(ctx.in, input.password))
        return ctx.Fail(Str::CliPasswordInput);

    // A destination name that cannot be used is refused before any key is made.
    CDestinationList& destinations = repository->GetDestinationList();
    auto destinationName = args.Value("--add-destination");
    if (destinationName) {
        if (int failure = CheckDestinationName(destinations, *destinationName))
            return ctx.Fail(failure);
    }

    CKeyCreation creation(repository->GetKeyGenerator(), list);
    int shownStage = 0;
    creation.SetProgressCallback([&](int stage, int) {
        // "Done" is said once the pair is in the list, not before.
        if (stage != 0 && stage != shownStage && stage != Str::StageKeyDone) {
            ctx.err << LoadString(stage) << "\n";
            shownStage = stage;
        }
    });
    KeyCreationResult result = creation.Run(input);
    if (!result.ok)
        return ctx.FailWithCause(result.message, result.detail);

    const std::string identifier = creation.GetCreatedKeyPair()->GetIdentifier();
    if (!list.InsertWithFile(*at, std::make_unique<CKeyPairOfConf>(input.name, creation.GetKeyFileName())))
        return ctx.FailStore(list);
    ctx.err << LoadString(Str::StageKeyDone) << "\n";
    ctx.out << identifier << "\n";

    if (!destinationName)
        return kExitOk;
    if (input.ftpUrl.empty() || input.url.empty()) {
        SayNotAdded(ctx, Str::CliDestinationNeedsBothUrls);
        return kExitOk;
    }
    if (destinations.UrlExists(input.url, -1)) {
        SayNotAdded(ctx, Str::UrlExists);
        return kExitOk;
    }
    return AddDestination(args, ctx, destinations, *destinationName, input.url);
}
