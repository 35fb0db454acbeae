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

    // Captions, labels and buttons of the windows and dialogs.
    HelpWindowSuffix = 1000,    // after the caption: "Varnholt ヘルプ"
    ButtonCloseC = 1001,
    AboutCaption = 1002,
    ButtonEncrypt = 1003,
    ButtonAdd = 1004,
    ButtonModify = 1005,
    ButtonDelete = 1006,
    ButtonUp = 1007,
    ButtonDown = 1008,
    ButtonExit = 1009,
    ButtonHelp = 1010,
    FileMenu = 1011,
    DestinationListLabel = 1012,
    HelpOpenFailed = 1013,
    AppUsage = 1014,
    AppUnknownOption = 1015,    // contains %s twice: the option and the usage
    TaskEncrypting = 1020,
    TaskDecrypting = 1021,
    TaskDownloading = 1022,
    ButtonCancel = 1023,
    TaskCancelling = 1024,
    TaskEstimating = 1025,
    SizeBytes = 1026,           // contains %s: a count of bytes
    RatePerSecond = 1027,       // contains %s: a size
    TimeLeftSeconds = 1028,     // contains %s
    TimeLeftMinutes = 1029,     // contains %s twice: minutes and seconds
    TimeLeftHours = 1030,       // contains %s twice: hours and minutes
    KeyCreatorCaption = 1040,
    LabelUserId = 1041,
    LabelPassword = 1042,
    CheckAnonymous = 1043,
    LabelName = 1044,
    KeyCreateReady = 1045,
    KeyPropertyCaption = 1046,
    LabelCreated = 1047,
    LabelCipher = 1048,
    LabelFingerprint = 1049,
    ExportGroup = 1050,
    ButtonExportPublic = 1051,
    ButtonExportPair = 1052,
    DestinationCaption = 1053,
    ImportCaption = 1054,
    LabelFile = 1055,
    ButtonBrowse = 1056,
    KeyManagerCaption = 1057,
    KeyListLabel = 1058,
    ButtonCreate = 1059,
    ButtonImport = 1060,
    ButtonProperty = 1061,
    ButtonCloseX = 1062,
    InternetCaption = 1063,
    LabelUserName = 1064,
    ButtonYes = 1065,
    ButtonNo = 1066,

    // Trusting a key only after the user could see it; questions that lose something.
    DestKeyRecorded = 1200,          // what the destination dialog's fingerprint line shows
    DestKeyServed = 1201,
    DestKeyNoneRecorded = 1202,
    FirstKeyStoreQuestion = 1203,    // contains %s twice: name and downloaded fingerprint
    FirstKeyEncryptQuestion = 1204,  // contains %s twice: name and downloaded fingerprint
    KeyChangedStoreQuestion = 1205,  // contains %s three times: name, pinned and new fingerprint
    PinMissingStoreQuestion = 1206,  // contains %s twice: name and downloaded fingerprint
    SaveWithoutKeyNote = 1207,       // after 134 or 139 in the destination dialog
    KeyDeleteWarning = 1208,         // after 119
    ButtonExportFirst = 1209,
    KeyPairExportWarning = 1210,
    // What a failure was about and why, in the box's own text.
    FailureFile = 1250,         // contains %s: the file's path
    FailureCause = 1251,        // contains %s: the cause
    SystemNoSpace = 1252,
    SystemQuota = 1253,
    SystemReadOnly = 1254,
    SystemNoAccess = 1255,
    SystemNameTooLong = 1256,
    SystemNotFound = 1257,
    SystemNotFolder = 1258,
    SystemIsFolder = 1259,
    SystemDeviceError = 1260,
    SystemTooLarge = 1261,
    SystemAppeared = 1262,
    SystemOther = 1263,
    OutputNotWritable = 1264,   // contains %s: the system's cause
    InputNotReadable = 1265,    // contains %s: the system's cause
    SaveElsewhereQuestion = 1266,
    SystemTooManyLinks = 1267,
    RegisterOwnKeyQuestion = 1270,  // contains %s: the URL
    ButtonPublish = 1271,
    PublishQuestion = 1272,     // contains %s twice: the FTP URL and the URL
    PublishDone = 1273,         // contains %s: where the key can be read
    PublishNoFtp = 1274,
    TaskPublishing = 1275,
    DecryptCauseTextFile = 1276,

    // Publishing over TLS: the note beside a plain ftp:// field, and why a
    // secured connection failed.
    FtpPlainNote = 1480,
    TlsCertExpired = 1481,
    TlsCertNotYetValid = 1482,
    TlsCertWrongName = 1483,
    TlsCertUntrusted = 1484,
    TlsCertUnchecked = 1485,
    TlsRefused = 1486,
    TlsConnectFailed = 1487,

    // Publishing over SFTP: the server's host key and the login.
    SftpHostUnknown = 1488,
    SftpHostChanged = 1489,
    SftpHostNamed = 1490,      // contains %s twice: the host as known_hosts names it, the fingerprint
    SftpHostQuestion = 1491,   // contains %s twice: the same
    SftpAcceptHint = 1492,
    SftpRsaKeyOnly = 1493,
    KnownHostsWriteFailed = 1494,

    // Key pairs under a passphrase.
    PassphrasePrompt = 1540,
    PassphraseAgainPrompt = 1541,
    PassphraseMismatch = 1542,
    PassphraseWrong = 1543,
    PassphraseInput = 1544,
    CliKeyUnprotected = 1545,
    PassphraseOldPrompt = 1546,
    PassphraseNewPrompt = 1547,
    PassphraseChangeFailed = 1548,
    PassphraseSet = 1549,
    PassphraseRemoved = 1550,
    DecryptCauseLocked = 1551,
    PassphraseForPair = 1552,     // contains %s: the key pair's name
    PassphraseTitle = 1553,
    KeepUnlockedCheck = 1554,
    PassphraseEmptyWarning = 1555,
    PassphraseNotProtected = 1556,
    CompatibleExportCheck = 1557,
    ButtonPassphrase = 1558,
    PassphraseImportPrompt = 1559, // contains %s: the file
    PassphraseAgainLabel = 1560,
    PassphraseCreateLabel = 1561,
    PassphraseCurrentLabel = 1562,
    PassphraseNewLabel = 1563,
    CliKeyUnprotectedChosen = 1564,
    CliUnprotectedExportWarning = 1565,
    CliPassphraseNeeded = 1566,

    // The command line's usage errors and messages.
    // Guidance and confirmations of the windows.
    EmptyListHint = 1300,
    DoneEncrypted = 1301,       // contains %s: the written file
    DoneDecrypted = 1302,       // contains %s: the written file
    ButtonOpenFolder = 1303,
    OpenFolderFailed = 1304,
    NotifyEncrypted = 1305,
    NotifyDecrypted = 1306,
    QuitWhileBusy = 1307,
    DestinationToolTip = 1308,  // contains %s twice: the URL and the key's state
    KeyPinnedState = 1309,
    KeyUnpinnedState = 1310,
    EncryptOpenTitle = 1311,    // contains %s: the destination's name
    EncryptSaveTitle = 1312,    // contains %s: the destination's name
    DecryptOpenTitle = 1313,
    DecryptSaveTitle = 1314,    // contains %s: the container's name
    AboutDescription = 1315,
    AboutLicence = 1316,
    ButtonBack = 1317,
    ButtonForward = 1318,
    DoneCaption = 1319,

    // After the version of either program (--version): the licence and no warranty.
    VersionNotice = 1520,
    // The desktop program started where there is no display (over ssh, say).
    NoDisplay = 1521,

    // The chooser of destinations for files that come from outside.
    ChooserCaption = 1400,
    ChooserPromptFile = 1401,
    ChooserPromptFiles = 1402,  // contains %s: how many files (folders count as one each)

    // Folders as ZIP archives and their extraction.
    FolderArchiveFailed = 1380,   // contains %s: the folder
    ExtractFailed = 1381,         // contains %s: the archive
    ArchiveEntryAbsolute = 1382,  // contains %s: the entry's name
    ArchiveEntryParent = 1383,    // contains %s: the entry's name
    ArchiveEntryLinkOutside = 1384,  // contains %s: the entry's name
    ArchiveEntryKind = 1385,      // contains %s: the entry's name
    ArchiveEntryDuplicate = 1386, // contains %s: the entry's name
    ArchiveEntryThroughLink = 1387,  // contains %s: the entry's name
    ArchiveEntryBadName = 1388,   // contains %s: the entry's name
    ArchiveUnreadable = 1389,     // contains %s: libarchive's words
    ArchiveFileChanged = 1390,    // contains %s: the file

    // The window's runs over several files and destinations.
    TaskStepOf = 1420,            // contains %s twice: which file, of how many
    EncryptFolderMenu = 1421,
    EncryptFolderTitle = 1422,    // contains %s: the destinations' names
    EncryptOutputFolderTitle = 1423,
    ReplaceExistingQuestion = 1424,  // contains %s: how many
    RunSummaryAll = 1425,         // contains %s: how many
    RunSummarySome = 1426,        // contains %s twice: of how many, how many written
    RunSummaryNone = 1427,
    RunSummaryCancelled = 1428,   // contains %s twice: of how many, how many written
    SummaryWritten = 1429,
    SummaryNotWritten = 1430,
    SummaryRenamed = 1431,        // contains %s: the source
    SummaryNotStarted = 1432,
    SummarySkippedExisting = 1433,
    ExtractQuestion = 1434,
    ExtractDone = 1435,           // contains %s: the new folder
    NoDestinationToChoose = 1436,
    SkippedLinks = 1437,          // contains %s: the folder
    DestinationNames = 1438,      // contains %s twice: the first names, how many in all

    CliNeedsValue = 1100,       // contains %s: the option
    CliUnknownOption = 1101,    // contains %s
    CliWrongArgCount = 1102,
    CliAnonymousValue = 1103,
    CliPasswordPrompt = 1104,
    CliDataDirEmpty = 1105,
    CliNeedCommand = 1106,
    CliUnknownCommand = 1107,   // contains %s
    CliOneRecipient = 1108,
    CliOutputOrFolder = 1109,
    CliDamagedHeader = 1110,
    CliDamagedKeyBlock = 1111,
    CliDamagedDataBlock = 1112, // contains %s: the block's number
    CliDamagedRecord = 1113,    // contains %s: the block's number
    CliTimeLeft = 1114,
    CliOneOutputOnly = 1180,
    CliRenamedInRun = 1181,     // contains %s twice: the source and the container it gets
    CliWrittenInRun = 1182,
    CliNoSuchFolder = 1183,     // contains %s: the folder
    CliSomeFailed = 1184,       // contains %s twice: how many failed, of how many

    // Where the FTP password is kept: the desktop keyring or inet.conf.
    KeyringItemLabel = 1580,
    KeyringNoneFileForm = 1581,
    KeyringStoreFailed = 1582,
    KeyringHeldUnreachable = 1583,
    PasswordPlaceKeyring = 1584,
    PasswordPlaceFile = 1585,
    PasswordPlaceUnreachable = 1586,

    // The frame of the command line's help; its tables are in res/CliHelpTexts.cpp.
    CliUsageWord = 1150,
    CliUsageTail = 1151,        // contains %s three times: the program's name
};
}  // namespace Str

// The text of a string-table entry; an empty string for an unknown number.
const std::string& LoadString(int id);

// printf-style "%s" substitution for the entries that carry one.
std::string FormatString(int id, const std::string& arg);
// The same for each "%s" in turn; a "%s" inside an argument stays as it is.
std::string FormatStrings(int id, const std::vector<std::string>& args);
