#include "config/KeyPinList.h"

std::string CKeyPin::Identifier() const
{
    const auto colon = key.find(':');
    return colon == std::string::npos ? std::string() : key.substr(0, colon);
}

std::string CKeyPin::FingerprintDigits() const
{
    const auto colon = key.find(':');
    return colon == std::string::npos ? std::string() : key.substr(colon + 1);
}

int CKeyPinList::IndexOf(const std::string& url) const
{
    for (int i = 0; i < GetCount(); ++i)
        if (GetAt(i)->url == url)
            return i;
    return -1;
}

const CKeyPin* CKeyPinList::FindPin(const std::string& url) const
{
    const int index = IndexOf(url);
    return index < 0 ? nullptr : GetAt(index);
}

bool CKeyPinList::Pin(const std::string& url, const std::string& identifier, const std::string& fingerprintDigits)
{
    return Update([&] {
        auto pin = std::make_unique<CKeyPin>(url, identifier, fingerprintDigits);
        const int index = IndexOf(url);
        if (index < 0)
            return InsertRecord(GetCount(), std::move(pin));
        if (IsSame(index, *pin))
            return StoreEdit::Unchanged;
        return ReplaceRecord(index, std::move(pin));
    });
}

bool CKeyPinList::Unpin(const std::string& url, const std::function<bool()>& stillUsed)
{
    return Update([&] {
        const int index = IndexOf(url);
        if (index < 0 || stillUsed())
            return StoreEdit::Unchanged;
        return RemoveRecord(index);
    });
}
