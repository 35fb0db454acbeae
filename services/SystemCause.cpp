/*
 * Turns an errno value into a string-table id and loads that text. EACCES and EPERM share one
 * message, and any value not listed, 0 included, gets the general SystemOther text.
 */
#include "services/SystemCause.h"

#include <cerrno>

#include "res/StringTable.h"

namespace {

int CauseId(int error)
{
    switch (error) {
    case ENOSPC: return Str::SystemNoSpace;
    case EDQUOT: return Str::SystemQuota;
    case EROFS: return Str::SystemReadOnly;
    // Both permission errors read the same to the user.
    case EACCES:
    case EPERM: return Str::SystemNoAccess;
    case ENAMETOOLONG: return Str::SystemNameTooLong;
    case ENOENT: return Str::SystemNotFound;
    case ENOTDIR: return Str::SystemNotFolder;
    case EISDIR: return Str::SystemIsFolder;
    case EIO: return Str::SystemDeviceError;
    case EFBIG: return Str::SystemTooLarge;
    case EEXIST: return Str::SystemAppeared;
    case ELOOP: return Str::SystemTooManyLinks;
    default: return Str::SystemOther;
    }
}

}  // namespace

std::string SystemCauseText(int error)
{
    // The text is loaded on each call, so it follows the string table.
    return LoadString(CauseId(error));
}
