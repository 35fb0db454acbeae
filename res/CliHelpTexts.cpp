/*
 * Keeps the command line's help as two constant tables of Japanese texts: one text per command,
 * keyed by "group name" or a top-level command's name, and one per option. Each option row also
 * carries the command it belongs to, or "" when every command has it. Two accessors hand the
 * tables out as spans, so help code can walk them without knowing their sizes. Each text stands as
 * one string, built from adjacent literals that the compiler joins.
 */
#include "res/CliHelpTexts.h"

namespace {

// Some commands and options below come with later versions of the command
// tables; help shows only what the tables have.
constexpr CliCommandText kCommands[] = {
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
     "新しい鍵識別子を表示します。公開の設定はインターネット設定から取り、オプションで変えられます。"
     "端末では秘密鍵のパスフレーズを二度尋ねます (空ならパスフレーズなし)。端末も --passphrase-fd も"
     "ないときはパスフレーズなしで作り、そのことを標準エラー出力に書きます。"},
    {"keys rename", "INDEX の鍵ペアの名前を変えます。"},
    {"keys remove", "INDEX の鍵ペアを一覧から削除します。"},
    {"keys up", "INDEX の鍵ペアを一つ上に移します。"},
    {"keys down", "INDEX の鍵ペアを一つ下に移します。"},
    {"keys export-public", "INDEX の鍵ペアの公開鍵ファイルを OUT に書き出します。相手に渡すファイルです。"},
    {"keys export-pair",
     "INDEX の鍵ペアを秘密鍵ごと OUT に書き出します (別の機械に取り込むため)。パスフレーズのある鍵ペアは"
     "パスフレーズごと書き出します。"},
    {"keys import",
     "書き出した鍵ペアのファイルを NAME の名前で取り込みます。パスフレーズのある鍵ペアは、パスフレーズで"
     "開けることを確かめてから、パスフレーズのまま取り込みます。"},
    {"keys passphrase",
     "INDEX の鍵ペアのパスフレーズを設定、変更、解除します。端末では今のパスフレーズ (あれば) と新しい"
     "パスフレーズを二度尋ねます。新しいパスフレーズが空なら解除します。鍵ペアのファイルは新しいものが"
     "書き終わるまで元のまま残ります。"},
    {"keys fingerprint",
     "INDEX の鍵ペアの公開鍵の指紋 (FINGERPRINT=) と鍵識別子 (IDENTIFIER=) を表示します。"
     "相手と電話などで見比べるためのものです。"},
    {"encrypt",
     "各 SOURCE を --to、--url、--key (どれも何度でも) で指定した公開鍵ごとに暗号化し、暗号化ファイルを"
     "一つずつ書きます (既定: 拡張子を .enj に替えた名前、SOURCE の隣か -d DIR)。SOURCE がフォルダなら、"
     "その ZIP アーカイブ (記録名 FOLDER.zip) を一つの暗号化ファイルにします。公開鍵はどのファイルを"
     "暗号化するよりも前に一度だけ読み、記録した鍵と比べます。同じ実行で同じ名前になる後のファイルは"
     "元の拡張子を名前に加えます (report.docx と report.pdf: report.enj と report (pdf).enj、"
     "まだ重なれば report (pdf 2).enj)。公開鍵が二つ以上のときは、送信先ごとの暗号化ファイルを送信先の名前"
     "のサブフォルダ (なければ作ります) に入れます。-o を付けないときは、書いた暗号化ファイルのパスを書き"
     "終えるごとに標準出力に一行で表示します。読めないファイルや既にある出力、使えない公開鍵は、それに"
     "関わるファイルだけを止めます。終了ステータス: 0 すべて書いた、1 一つも書かなかった、"
     "3 書いたものと書けなかったものがある。"},
    {"decrypt",
     "各 CONTAINER を自分の鍵ペアで復号化します。保存名は暗号化ファイルに記録された元の名前で、"
     "元の更新日時を付けます。-o (CONTAINER が一つのときだけ) を付けないときは、記録された名前の先頭の"
     "「.」と制御文字を「_」に替えて保存し (.bashrc は _bashrc)、書いたファイルのパスを標準出力に一行で"
     "表示します。同じ実行で既に書いた名前には --force でも書きません。"
     "復号化できないときは「復号化できません」のあとに理由 (鍵ペアがない、暗号化ファイルが壊れている、"
     "暗号化ファイルではない、パスフレーズが違う、システムのエラー) を標準エラー出力に表示し、残りの"
     " CONTAINER を続けます。鍵ペアにパスフレーズがあれば、端末で尋ねるか (三回まで) --passphrase-fd から読みます。"
     "終了ステータス: 0 すべて書いた、1 一つも書かなかった、3 書いたものと書けなかったものがある。"},
    {"inspect", "CONTAINER のヘッダー、鍵ブロック、データブロックを調べて表示します。鍵は要りません。"},
};

// An option may appear in several rows. Examples are --no-check under dest add, dest modify and
// keys create, -o and -d under both encrypt and decrypt, and --url both as a shared "" row and an
// encrypt row. So only the pair of command and option picks out one text, and the table itself
// does not decide between a shared row and a command's own. The label is the option as help prints
// it, with its placeholder ("--at INDEX"), and for plain flags it is the option alone.
constexpr CliOptionText kOptions[] = {
    {"", "--at", "--at INDEX", "一覧のこの位置に入れます (既定: 0、先頭)"},
    {"", "--force", "--force", "既にある出力ファイルを置き換えます"},
    {"", "--ftp", "--ftp URL", "公開鍵を置く FTP の URL: ftpes://host/path/file (TLS、ポート 21)、ftps://... (TLS、ポート 990)、"
     "sftp://... (SSH、ポート 22)、ftp://... (パスワードも暗号化されません)。証明書は必ず確かめます (SSL_CERT_FILE)。"
     "SFTP のサーバーは ~/.ssh/known_hosts の鍵で確かめ、ログインには SSH エージェントと ~/.ssh の鍵を先に使います"},
    {"", "--user", "--user NAME", "FTP のユーザー名"},
    {"", "--password-stdin", "--password-stdin", "FTP のパスワードを標準入力の一行目から読みます"},
    {"", "--passphrase-fd", "--passphrase-fd N",
     "鍵ペアのパスフレーズをファイル記述子 N から一行ずつ読みます (keys passphrase: 一行目に今の、二行目に"
     "新しいパスフレーズ。空行はパスフレーズなし)"},
    {"keys export-pair", "--unprotected", "--unprotected",
     "互換形式: パスフレーズのない形で書き出します (古い版でも読めます)。パスフレーズが要ります"},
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
    {"keys create", "--accept-host-key", "--accept-host-key",
     "sftp:// のサーバーの鍵が known_hosts になければ信頼して known_hosts に加えます (記録と違う鍵は"
     "いつも断ります)"},
    {"keys create", "--add-destination", "--add-destination NAME", "公開した URL を NAME の送信先として登録します"},
    {"encrypt", "--to", "--to INDEX|NAME", "この送信先の URL から公開鍵をダウンロードします (複数可)"},
    {"encrypt", "--url", "--url URL", "この URL から公開鍵をダウンロードします (複数可)"},
    {"encrypt", "--key", "--key PUBLIC_KEY_FILE", "この公開鍵ファイルを使います (複数可)"},
    {"encrypt", "-o", "-o OUT", "暗号化ファイルの名前 (SOURCE も公開鍵も一つのときだけ)"},
    {"encrypt", "-d", "-d DIR", "暗号化ファイルをこのフォルダに書きます"},
    {"encrypt", "--accept-new-key", "--accept-new-key",
     "送信先の公開鍵が前に記録した鍵と違っても暗号化し、新しい鍵を記録します (なければその送信先の分は"
     "書きません)"},
    {"decrypt", "-o", "-o OUT", "復号化したファイルの名前 (CONTAINER が一つのときだけ)"},
    {"decrypt", "--extract", "--extract",
     "復号化したファイルが ZIP (フォルダを暗号化したもの) なら、その隣の新しいフォルダに展開し、そのパスを"
     "表示します (既にあるものは上書きしません)"},
    {"decrypt", "-d", "-d DIR", "記録された名前でこのフォルダに保存します"},
};

}  // namespace

// The span covers all rows of the array, 24 commands here. Because the array is a namespace-scope
// constant with static storage, the span stays valid for the whole run and no copy is made.
std::span<const CliCommandText> CliCommandTexts()
{
    // The array converts implicitly to a span, and its length comes from the array itself, so rows
    // added to the table need no change here.
    return kCommands;
}

// Spans the option rows, 27 here, with the same static lifetime as the command table.
std::span<const CliOptionText> CliOptionTexts()
{
    return kOptions;
}
