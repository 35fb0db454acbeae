#include "cli/Cli.h"

#include <clocale>
#include <iostream>

#include "app/Repository.h"
#include "config/ConfFile.h"
#include "res/StringTable.h"
#include "util/FolderPaths.h"

namespace {

constexpr char kProgram[] = "varnholt-cli";

std::vector<const CommandSpec*> AllCommands()
{
    std::vector<const CommandSpec*> all;
    for (const auto* table : {&CommonCommands(), &KeyCommands(), &CryptCommands()})
        for (const auto& spec : *table)
            all.push_back(&spec);
    return all;
}

void PrintUsage(std::ostream& out)
{
    out << "使い方: " << kProgram << " [--data-dir DIR] COMMAND ...\n\nCOMMAND:\n";
    for (const CommandSpec* spec : AllCommands()) {
        std::string head = std::string(spec->group) + (*spec->group ? " " : "") + spec->name;
        out << "  " << head << (*spec->synopsis ? " " : "") << spec->synopsis << "\n";
    }
    out << "\n--data-dir DIR  データフォルダ (既定: ${XDG_DATA_HOME:-$HOME/.local/share}/Travik/pelsund)\n";
    out << "\n切り詰められたりレコードが欠けたりした暗号化ファイルは復号化しません。ただし AES-CBC には\n"
           "改ざん検出がないため、レコード内のビットの変更は検出されず、壊れた平文になります。\n";
}

int UsageError(std::ostream& err, const std::string& why)
{
    err << kProgram << ": " << why << "\n";
    PrintUsage(err);
    return kExitUsage;
}

bool Contains(const std::vector<std::string>& list, const std::string& item)
{
    for (const auto& entry : list)
        if (entry == item)
            return true;
    return false;
}

// Splits the words after the command name into options and positionals.
bool ParseArgs(const CommandSpec& spec, const std::vector<std::string>& words, size_t first, Args& args,
               std::string& why)
{
    bool optionsDone = false;
    for (size_t i = first; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (!optionsDone && word == "--") {
            optionsDone = true;
        } else if (!optionsDone && word.size() > 1 && word[0] == '-') {
            if (Contains(spec.valueOptions, word)) {
                if (i + 1 >= words.size()) {
                    why = word + " には値が必要です";
                    return false;
                }
                args.values[word] = words[++i];
            } else if (Contains(spec.flagOptions, word)) {
                args.flags.insert(word);
            } else {
                why = "不明なオプション: " + word;
                return false;
            }
        } else {
            args.positional.push_back(word);
        }
    }
    if (args.positional.size() < spec.minPositional || args.positional.size() > spec.maxPositional) {
        why = "引数の数が正しくありません";
        return false;
    }
    return true;
}

}  // namespace

int CliContext::Fail(int stringId) const
{
    return FailText(LoadString(stringId));
}

int CliContext::FailCause(int stringId, const std::string& cause) const
{
    return FailText(cause.empty() ? LoadString(stringId) : LoadString(stringId) + ": " + cause);
}

int CliContext::FailText(const std::string& text) const
{
    err << kProgram << ": " << text << "\n";
    return kExitFailure;
}

CPelsundRepository* CliContext::Repository() const
{
    CPelsundRepository* repository = GetRepository();
    if (!repository)
        Fail(Str::ConfigProblem);
    return repository;
}

std::optional<std::string> Args::Value(const std::string& option) const
{
    auto it = values.find(option);
    if (it == values.end())
        return std::nullopt;
    return it->second;
}

std::optional<int> ParseIndex(const std::string& text)
{
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoi(text);
}

std::optional<int> EntryIndex(const std::string& text, const CliContext& ctx, int count)
{
    auto index = ParseIndex(text);
    if (!index || *index >= count) {
        ctx.Fail(Str::CliNoSuchEntry);
        return std::nullopt;
    }
    return index;
}

std::optional<int> InsertionPoint(const Args& args, const CliContext& ctx, int count)
{
    auto text = args.Value("--at");
    if (!text)
        return 0;
    auto index = ParseIndex(*text);
    if (!index || *index > count) {
        ctx.Fail(Str::CliNoSuchEntry);
        return std::nullopt;
    }
    return index;
}

bool TakeAnonymousOption(const Args& args, const CliContext& ctx, int& value)
{
    auto text = args.Value("--anonymous");
    if (!text)
        return true;
    if (*text != "0" && *text != "1") {
        ctx.FailText("--anonymous は 0 か 1 です");
        return false;
    }
    value = *text == "1" ? 1 : 0;
    return true;
}

bool ReadPasswordLine(std::istream& in, std::string& password)
{
    if (!std::getline(in, password))
        return false;
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
    return true;
}

int RunCli(const std::vector<std::string>& argv, std::istream& in, std::ostream& out, std::ostream& err)
{
    size_t i = 0;
    std::string dataDir;
    while (i < argv.size() && argv[i].size() > 1 && argv[i][0] == '-') {
        if (argv[i] == "--help" || argv[i] == "-h") {
            PrintUsage(out);
            return kExitOk;
        }
        if (argv[i] == "--data-dir" && i + 1 < argv.size()) {
            dataDir = argv[i + 1];
            if (dataDir.empty())
                return UsageError(err, "--data-dir が空です");
            i += 2;
            continue;
        }
        return UsageError(err, "不明なオプション: " + argv[i]);
    }
    if (i >= argv.size())
        return UsageError(err, "コマンドを指定してください");

    const CommandSpec* found = nullptr;
    size_t next = i + 1;
    for (const CommandSpec* spec : AllCommands()) {
        if (*spec->group == '\0' ? argv[i] == spec->name
                                 : (argv[i] == spec->group && i + 1 < argv.size() && argv[i + 1] == spec->name)) {
            found = spec;
            next = *spec->group == '\0' ? i + 1 : i + 2;
            break;
        }
    }
    if (!found)
        return UsageError(err, "不明なコマンド: " + argv[i]);

    Args args;
    std::string why;
    if (!ParseArgs(*found, argv, next, args, why))
        return UsageError(err, why);

    CliContext ctx{in, out, err};
    // Names and URLs end up as lines of the configuration files.
    for (const auto& word : args.positional)
        if (!IsStorableText(word))
            return ctx.Fail(Str::CliLineBreak);
    for (const auto& [option, value] : args.values)
        if (!IsStorableText(value))
            return ctx.Fail(Str::CliLineBreak);
    DataFolders folders;
    if (!PrepareDataFolders(dataDir, folders))
        return ctx.Fail(Str::CliDataFolderFailed);
    SetFolderPaths(folders);
    int status = found->run(args, ctx);
    DestroyRepository();
    out.flush();
    return status;
}
