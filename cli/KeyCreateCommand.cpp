// keys create: a new key pair, entered in the list.
#include <iostream>

#include "app/Repository.h"
#include "cli/Cli.h"
#include "res/StringTable.h"
#include "util/FileUtil.h"
#include "util/FolderPaths.h"

int KeysCreate(const Args& args, CliContext& ctx)
{
    CPelsundRepository* repository = ctx.Repository();
    if (!repository)
        return kExitFailure;
    CKeyPairList& list = repository->GetKeyPairList();
    int at = 0;
    if (auto text = args.Value("--at")) {
        auto index = ParseIndex(*text);
        if (!index || *index > list.GetCount())
            return ctx.Fail(Str::CliNoSuchEntry);
        at = *index;
    }
    const std::string& name = args.positional[0];
    if (name.empty())
        return ctx.Fail(Str::NameRequired);
    if (list.NameExists(CKeyPairOfConf(name, ""), -1))
        return ctx.Fail(Str::NameExists);
    CKeyGenerator& generator = repository->GetKeyGenerator();
    if (!generator.Generate())
        return ctx.Fail(Str::KeyCreateFailed);
    CKeyPair* pair = generator.GetKeyPair();
    if (pair->GetKeyFilePath().empty() || !pair->SaveToFile(pair->GetKeyFilePath()))
        return ctx.Fail(Str::KeyCreateFailed);
    if (!list.Insert(at, std::make_unique<CKeyPairOfConf>(name, pair->GetIdentifier() + ".key"))) {
        DeleteFileForce(pair->GetKeyFilePath());
        return ctx.Fail(Str::CliWriteFailed);
    }
    ctx.out << pair->GetIdentifier() << "\n";
    return kExitOk;
}
