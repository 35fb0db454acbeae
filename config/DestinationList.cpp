/*
 * Linear scans of the destination list, by URL in any spelling of it and by exact name.
 */
#include "config/DestinationList.h"

#include "util/UrlText.h"

bool CDestinationList::UrlExists(const std::string& url, int exceptIndex) const
{
    for (int i = 0; i < GetCount(); ++i) {
        // An exceptIndex of -1 skips none.
        if (i != exceptIndex && SameUrl(GetAt(i)->url, url))
            return true;
    }
    return false;
}

int CDestinationList::FindByName(const std::string& name) const
{
    for (int i = 0; i < GetCount(); ++i) {
        if (GetAt(i)->name == name)
            return i;
    }
    return -1;
}
