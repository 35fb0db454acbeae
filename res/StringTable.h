// The program's texts, each under the number by which it is known.
#pragma once

#include <string>
#include <vector>

namespace Str {
enum Id : int {
    AboutMenu = 101,            // "バージョン情報 Varnholt(&A)..."
    KeyManagerMenu = 102,
    SocketInitFailed = 103,
    InternetMenu = 104,
    ConfigProblem = 105,
    Caption = 106,
    InetWriteFailed = 107,
    FtpSettingWrong = 108,
    UrlSettingWrong = 109,
    DestNewCaption = 110,
    DestModifyCaption = 111,
    NameRequired = 112,
    NameExists = 113,
    DestDeleteQuestion = 114,   // contains %s
    EncryptedFilter = 115,
    KeyCreateFailed = 116,
    StageKeyPairStart = 117,
    StageKeyPairDone = 118,
    KeyDeleteQuestion = 119,    // contains %s
    KeyPairExportFilter = 120,
    KeyPairExportFailed = 121,
    KeyPairExportTitle = 122,
    FileNameRequired = 123,
    ExportFileMissing = 124,
    NotKeyPairExport = 125,
    KeyPairExists = 126,
    KeyImportFailed = 127,
    FtpUploadFailed = 128,
    PublicKeyTempFailed = 129,
    HttpDownloadFailed = 130,
    UrlMayBeWrong = 131,
    RegisterPublicKey = 132,
    UrlExists = 133,
    UrlUnreadable = 134,
    StageLocalKeyFile = 135,
    StageFtpSend = 136,
    StageHttpReceive = 137,
    StageKeyDone = 138,
    NotPublicKey = 139,
    DecryptMenu = 140,
    PublicKeyExportTitle = 141,
    PublicKeyExportFilter = 142,
    PublicKeyExportFailed = 143,
    EncryptFailed = 144,
    AllFilesFilter = 145,
    DecryptFailed = 146,
    PublicKeyDownloadFailed = 147,

    // Texts of the command-line companion.
    CliNoSuchEntry = 901,
    CliOutputExists = 902,
    CliNeedOutput = 903,
    CliReadFailed = 904,
    CliWriteFailed = 905,
    CliDataFolderFailed = 906,
    CliSameFile = 907,
    CliPasswordInput = 908,
    CliContainerDamaged = 909,
    CliNoDestination = 910,
    CliLineBreak = 911,
    CliOutputInDataFolder = 912,
    CliDestinationNotAdded = 913,
    CliDestinationNeedsBothUrls = 914,

    // Changes of the stores shared with other processes.
    StoreBusy = 950,
    EntryGone = 951,
    StoreWriteFailed = 952,

    // A destination's public key against the one pinned for its URL.
    KeyChangedQuestion = 960,   // contains %s three times: name, pinned and new fingerprint
    CliKeyChanged = 961,
    PinnedFingerprint = 962,
    CurrentFingerprint = 963,
    CliAcceptNewKeyHint = 964,
    PinWriteFailed = 965,
    FingerprintLabel = 966,
    PinnedIdentifier = 967,
    CurrentIdentifier = 968,

    // Decryption's causes, shown after "復号化できません: ".
    DecryptCauseDamaged = 970,
    DecryptCauseNoKeyPair = 971,     // contains %s: the container's key identifier
    DecryptCauseNotContainer = 972,

    // Safety of the data folder and of the pins.
    FolderMadePrivate = 980,
    CliKeyImportFailed = 981,
    PinMissingQuestion = 982,   // contains %s twice: name and downloaded fingerprint
    CliPinMissing = 983,
    PinsSetAside = 984,         // contains %s: the file kept aside
    CliUrlNotPinned = 985,
};
}  // namespace Str

// The text of a string-table entry; an empty string for an unknown number.
const std::string& LoadString(int id);

// printf-style "%s" substitution for the entries that carry one.
std::string FormatString(int id, const std::string& arg);
// The same for each "%s" in turn; a "%s" inside an argument stays as it is.
std::string FormatStrings(int id, const std::vector<std::string>& args);
