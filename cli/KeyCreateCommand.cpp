// keys create: a new key pair, published and read back as the settings or
// options say, then entered in the list.
#include <iostream>

#include "services/KeyCreation.h"
#include "services/Repository.h"
#include "services/Settings.h"
#include "cli/Cli.h"
#include "services/DestinationCheck.h"
#include "services/Destinations.h"
#include "services/KeyPairs.h"
#include "cli/KeyPin.h"
#include "cli/Passphrase.h"
#include "crypto/KeyFiles.h"
#include "res/StringTable.h"

namespace {

// Why --add-destination adds nothing, said on standard error; the key pair
// itself was made.
void SayNotAdded(CliContext& ctx, int reason)
{
    ctx.err << "varnholt-cli: " << LoadString(Str::CliDestinationNotAdded) << ": " << LoadString(reason) << "\n";
}

// Registers the published URL as a destination: its key is read back first,
// as the destination dialog does, unless --no-check.
int RegisterUrl(const Args& args, CliContext& ctx, CPelsundRepository& repository, const std::string& name,
                const std::string& url)
{
    std::string cause;
    std::unique_ptr<CPublicKey> key;
    if (!args.Has("--no-check")) {
        if (int failure = CheckPublicKeyAtUrl(url, cause, &key))
            return ctx.FailWithCause(failure, cause);
    }
    // The URL may have been registered during the download.
    const Outcome outcome =
        AddDestination(repository, AtIndex(0), CDestination(name, url), key ? SeenKey(*key) : KeySeen{});
    if (outcome.message == Str::UrlExists) {
        SayNotAdded(ctx, Str::UrlExists);
        return kExitOk;
    }
    return ctx.Report(outcome);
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
    CInternetSetting& settings = repository->GetInternetSetting();
    KeyCreationInput input;
    input.name = args.positional[0];
    input.ftpUrl = args.Has("--local") ? std::string() : args.Value("--ftp").value_or(settings.ftp);
    input.url = args.Value("--url").value_or(settings.url);
    input.user = args.Value("--user").value_or(settings.user);
    int anonymous = settings.anonymous;
    if (!TakeAnonymousOption(args, ctx, anonymous))
        return kExitFailure;
    input.anonymous = anonymous == 1;
    input.acceptHostKey = args.Has("--accept-host-key");
    if (args.Has("--password-stdin")) {
        if (!ReadPasswordLine(ctx.in, input.password))
            return ctx.Fail(Str::CliPasswordInput);
    } else if (!input.ftpUrl.empty()) {
        input.password = ReadSettings(*repository).password;
        // Only a password out of reach is worth a word here: the upload lacks it.
        if (settings.GetPasswordPlace() == PasswordPlace::KeyringUnreachable)
            ctx.TellPasswordPlace(settings);
    }

    // Scripts without a passphrase keep working: the pair is made without one, and that is said.
    CPassphraseSource passphrases(args, ctx);
    if (!passphrases.Valid())
        return kExitUsage;
    CPassphrase passphrase;
    if (passphrases.Available() && !passphrases.ReadNew(Str::PassphrasePrompt, passphrase))
        return kExitFailure;

    // A destination name that cannot be used is refused before any key is made.
    CDestinationList& destinations = repository->GetDestinationList();
    auto destinationName = args.Value("--add-destination");
    if (destinationName) {
        if (int status = ctx.Report(CheckDestinationName(destinations, *destinationName)))
            return status;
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
    input.passphrase = passphrase.Text();
    KeyCreationResult result = creation.Run(input);
    OPENSSL_cleanse(input.passphrase.data(), input.passphrase.size());
    if (!result.ok) {
        const int status = ctx.FailWithCause(result.message, result.detail);
        if (result.unknownHostKey)
            ctx.err << "varnholt-cli: " << LoadString(Str::SftpAcceptHint) << "\n";
        return status;
    }

    const std::string identifier = creation.GetCreatedKeyPair()->GetIdentifier();
    if (int status = ctx.Report(EnterCreatedKeyPair(list, input.name, creation.GetKeyFileName(), *at)))
        return status;
    if (passphrase.Empty())
        ctx.err << "varnholt-cli: "
                << LoadString(passphrases.Available() ? Str::CliKeyUnprotectedChosen : Str::CliKeyUnprotected)
                << "\n";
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
    return RegisterUrl(args, ctx, *repository, *destinationName, input.url);
}
