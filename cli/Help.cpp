#include "cli/Help.h"

#include <algorithm>
#include <cstring>
#include <ostream>

#include "cli/Cli.h"

namespace {

constexpr char kProgram[] = "varnholt-cli";

struct CommandText {
    const char* command;  // "group name", or the name of a top-level command
    const char* text;
};

// Some commands and options below come with later versions of the command
// tables; help shows only what the tables have.
constexpr CommandText kCommands[] = {
    {"paths", "データフォルダ、鍵フォルダ、一時フォルダのパスを一行ずつ表示します。"},
    {"dest list", "送信先の一覧を INDEX、名前、URL のタブ区切りで表示します。"},
    {"dest add", "送信先を追加します。URL から公開鍵をダウンロードし、公開鍵でなければ登録しません。"},
    {"dest modify", "INDEX の送信先の名前と URL を変更します。URL の公開鍵を確かめます。"},
    {"dest remove", "INDEX の送信先を削除します。"},
    {"dest up", "INDEX の送信先を一つ上に移します。"},
    {"dest down", "INDEX の送信先を一つ下に移します。"},
    {"dest fingerprint",
     "送信先 (INDEX か名前) の公開鍵をダウンロードし、その指紋 (FINGERPRINT=) と鍵識別子 (IDENTIFIER=) を"
     "表示します。記録した鍵があれば、その指紋と鍵識別子も (PINNED_FINGERPRINT=, PINNED_IDENTIFIER=) 表示します。"},
    {"settings show", "インターネット設定を表示します。パスワードは (set) か (empty) とだけ表示します。"},
    {"settings set", "インターネット設定を変更します。指定しない項目はそのままです。"},
    {"keys list", "鍵ペアの一覧を INDEX、名前、鍵識別子、作成日時のタブ区切りで表示します。"},
    {"keys create",
     "鍵ペアを作り、公開鍵を FTP で公開し、公開 URL から読み戻して確かめてから一覧に加えます。"
     "新しい鍵識別子を表示します。公開の設定はインターネット設定から取り、オプションで変えられます。"},
    {"keys rename", "INDEX の鍵ペアの名前を変えます。"},
    {"keys remove", "INDEX の鍵ペアを一覧から削除します。"},
    {"keys up", "INDEX の鍵ペアを一つ上に移します。"},
    {"keys down", "INDEX の鍵ペアを一つ下に移します。"},
    {"keys export-public", "INDEX の鍵ペアの公開鍵ファイルを OUT に書き出します。相手に渡すファイルです。"},
    {"keys export-pair", "INDEX の鍵ペアを秘密鍵ごと OUT に書き出します (別の機械に取り込むため)。"},
    {"keys import", "書き出した鍵ペアのファイルを NAME の名前で取り込みます。"},
    {"keys fingerprint",
     "INDEX の鍵ペアの公開鍵の指紋 (FINGERPRINT=) と鍵識別子 (IDENTIFIER=) を表示します。"
     "相手と電話などで見比べるためのものです。"},
    {"encrypt",
     "SOURCE を公開鍵で暗号化し、暗号化ファイルを書きます (既定: 拡張子を .enj に替えた名前、SOURCE の隣)。"
     "公開鍵は --to、--url、--key のどれか一つで指定します。"},
    {"decrypt",
     "CONTAINER を自分の鍵ペアで復号化します。保存名は暗号化ファイルに記録された元の名前で、"
     "元の更新日時を付けます。-o を付けないときは、記録された名前の先頭の「.」と制御文字を「_」に"
     "替えて保存し (.bashrc は _bashrc)、書いたファイルのパスを標準出力に一行で表示します。"
     "復号化できないときは「復号化できません」のあとに理由 (鍵ペアがない、暗号化ファイルが壊れている、"
     "暗号化ファイルではない、システムのエラー) を標準エラー出力に表示し、終了ステータスは 1 です。"},
    {"inspect", "CONTAINER のヘッダー、鍵ブロック、データブロックを調べて表示します。鍵は要りません。"},
};

struct OptionText {
    const char* command;  // "" for every command that has the option
    const char* option;
    const char* label;
    const char* text;
};

constexpr OptionText kOptions[] = {
    {"", "--at", "--at INDEX", "一覧のこの位置に入れます (既定: 0、先頭)"},
    {"", "--force", "--force", "既にある出力ファイルを置き換えます"},
    {"", "--ftp", "--ftp URL", "公開鍵を置く FTP の URL (ftp://host/path/file)"},
    {"", "--user", "--user NAME", "FTP のユーザー名"},
    {"", "--password-stdin", "--password-stdin", "FTP のパスワードを標準入力の一行目から読みます"},
    {"", "--anonymous", "--anonymous 0|1", "1: 匿名で FTP にログインします"},
    {"", "--url", "--url URL", "公開鍵を読める公開 URL (http:// か https://)"},
    {"", "--progress", "--progress", "進み具合を標準エラー出力に一行で表示します (端末でなくても)"},
    {"", "--no-progress", "--no-progress", "進み具合を表示しません"},
    {"dest add", "--no-check", "--no-check", "URL の公開鍵を確かめずに登録します"},
    {"dest modify", "--no-check", "--no-check", "URL の公開鍵を確かめずに登録します"},
    {"dest modify", "--accept-new-key", "--accept-new-key",
     "URL の公開鍵が前に記録した鍵と違っても登録し、新しい鍵を記録します"},
    {"keys create", "--no-check", "--no-check", "--add-destination の送信先を、公開鍵を確かめずに登録します"},
    {"keys create", "--local", "--local", "公開しません (鍵ペアはデータフォルダに置くだけ)"},
    {"keys create", "--add-destination", "--add-destination NAME", "公開した URL を NAME の送信先として登録します"},
    {"encrypt", "--to", "--to INDEX|NAME", "この送信先の URL から公開鍵をダウンロードします"},
    {"encrypt", "--url", "--url URL", "この URL から公開鍵をダウンロードします"},
    {"encrypt", "--key", "--key PUBLIC_KEY_FILE", "この公開鍵ファイルを使います"},
    {"encrypt", "-o", "-o OUT", "暗号化ファイルの名前"},
    {"encrypt", "--accept-new-key", "--accept-new-key",
     "送信先の公開鍵が前に記録した鍵と違っても暗号化し、新しい鍵を記録します"},
    {"decrypt", "-o", "-o OUT", "復号化したファイルの名前"},
    {"decrypt", "-d", "-d DIR", "記録された名前でこのフォルダに保存します"},
};

std::string Head(const CommandSpec& spec)
{
    return *spec.group ? std::string(spec.group) + " " + spec.name : std::string(spec.name);
}

const OptionText* FindOption(const std::string& command, const std::string& option)
{
    const OptionText* general = nullptr;
    for (const OptionText& entry : kOptions) {
        if (option != entry.option)
            continue;
        if (command == entry.command)
            return &entry;
        if (!*entry.command)
            general = &entry;
    }
    return general;
}

}  // namespace

std::string VersionText()
{
    return std::string(kProgram) + " " + VARNHOLT_VERSION;
}

std::string CommandDescription(const std::string& command)
{
    for (const CommandText& entry : kCommands)
        if (command == entry.command)
            return entry.text;
    return {};
}

std::string OptionDescription(const std::string& command, const std::string& option)
{
    const OptionText* entry = FindOption(command, option);
    return entry ? entry->text : std::string();
}

void PrintUsage(std::ostream& out)
{
    out << "使い方: " << kProgram << " [--data-dir DIR] COMMAND ...\n\nCOMMAND:\n";
    for (const CommandSpec* spec : AllCommands())
        out << "  " << Head(*spec) << (*spec->synopsis ? " " : "") << spec->synopsis << "\n";
    out << "\n--data-dir DIR  データフォルダ (既定: ${XDG_DATA_HOME:-$HOME/.local/share}/Travik/pelsund)\n"
        << "\n"
        << kProgram << " help COMMAND  (または COMMAND --help)  コマンドの説明\n"
        << kProgram << " --help         この使い方\n"
        << kProgram << " --version      バージョン\n"
        << "\n切り詰められたりレコードが欠けたりした暗号化ファイルは復号化しません。ただし AES-CBC には\n"
           "改ざん検出がないため、レコード内のビットの変更は検出されず、壊れた平文になります。\n";
}

void PrintCommandHelp(std::ostream& out, const CommandSpec& spec)
{
    const std::string head = Head(spec);
    out << "使い方: " << kProgram << " [--data-dir DIR] " << head << (*spec.synopsis ? " " : "") << spec.synopsis
        << "\n";
    const std::string text = CommandDescription(head);
    if (!text.empty())
        out << "\n" << text << "\n";
    std::vector<std::string> options = spec.valueOptions;
    options.insert(options.end(), spec.flagOptions.begin(), spec.flagOptions.end());
    // In the order the synopsis names them.
    std::vector<std::string> words;
    std::string word;
    for (const char* c = spec.synopsis;; ++c) {
        if (*c == '\0' || std::strchr(" []()|", *c)) {
            if (!word.empty())
                words.push_back(word);
            word.clear();
            if (*c == '\0')
                break;
        } else {
            word += *c;
        }
    }
    auto position = [&](const std::string& option) {
        return std::find(words.begin(), words.end(), option) - words.begin();
    };
    std::stable_sort(options.begin(), options.end(),
                     [&](const std::string& a, const std::string& b) { return position(a) < position(b); });
    if (!options.empty())
        out << "\n";
    for (const std::string& option : options) {
        const OptionText* entry = FindOption(head, option);
        std::string label = entry ? entry->label : option;
        out << "  " << label << std::string(label.size() < 24 ? 24 - label.size() : 1, ' ')
            << (entry ? entry->text : "") << "\n";
    }
}

int RunHelp(const std::vector<std::string>& words, std::ostream& out, std::ostream& err)
{
    if (words.empty()) {
        PrintUsage(out);
        return kExitOk;
    }
    if (words.size() <= 2) {
        std::vector<const CommandSpec*> found;
        for (const CommandSpec* spec : AllCommands()) {
            bool match = words.size() == 1 ? (words[0] == spec->group || (!*spec->group && words[0] == spec->name))
                                           : (words[0] == spec->group && words[1] == spec->name);
            if (match)
                found.push_back(spec);
        }
        for (size_t i = 0; i < found.size(); ++i) {
            if (i > 0)
                out << "\n";
            PrintCommandHelp(out, *found[i]);
        }
        if (!found.empty())
            return kExitOk;
    }
    std::string command;
    for (const std::string& word : words)
        command += (command.empty() ? "" : " ") + word;
    err << kProgram << ": 不明なコマンド: " << command << "\n";
    PrintUsage(err);
    return kExitUsage;
}
