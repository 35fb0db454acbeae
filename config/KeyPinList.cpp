/*
 * Implements the two URL-keyed stores, pins and once-pinned URLs, which find records by SameUrl
 * and change them only inside Update, where the list is read again under the lock. The pin list
 * checks every loaded line against the exact forms a save writes. Any other line, a parse stop, a
 * tidy need or an incomplete record marks the whole file damaged.
 */
#include "config/KeyPinList.h"

#include "util/Identifiers.h"
#include "util/UrlText.h"

std::string CKeyPin::Identifier() const
{
    // Splits at the first colon: "ab:cd:ef" gives identifier "ab", and FingerprintDigits gives
    // "cd:ef"; with no colon both are empty.
    const auto colon = key.find(':');
    return colon == std::string::npos ? std::string() : key.substr(0, colon);
}

std::string CKeyPin::FingerprintDigits() const
{
    const auto colon = key.find(':');
    return colon == std::string::npos ? std::string() : key.substr(colon + 1);
}

int CUrlKeyedList::IndexOf(const std::string& url) const
{
    // Linear search that returns the first record whose URL matches by SameUrl, or -1 when none
    // does.
    for (int i = 0; i < GetCount(); ++i)
        if (SameUrl(CListConfFile::GetAt(i)->NameField(), url))
            return i;
    return -1;
}

bool CUrlKeyedList::RemoveUnused(const std::string& url, const std::function<bool()>& stillUsed)
{
    return Update([&] {
        // The URL is looked up again on the list just read under the lock. stillUsed is asked only
        // when the URL is listed, and either miss writes nothing.
        const int index = IndexOf(url);
        if (index < 0 || stillUsed())
            return StoreEdit::Unchanged;
        return RemoveRecord(index);
    });
}

namespace {

bool IsDigits(const std::string& text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

bool IsHex(const std::string& text, size_t length)
{
    return text.size() == length && text.find_first_not_of("0123456789ABCDEFabcdef") == std::string::npos;
}

// "<32 hexadecimal digits>:<64 hexadecimal digits>", as a pin is written.
bool IsPinValue(const std::string& value)
{
    // Exactly 97 characters: 32 hexadecimal digits, a colon at position 32, then 64 hexadecimal
    // digits from position 33.
    return value.size() == 32 + 1 + 64 && value[32] == ':' && IsHex(value.substr(0, 32), 32) &&
           IsHex(value.substr(33), 64);
}

}  // namespace

bool CKeyPinList::ParseLine(const std::string& line)
{
    // Accepts only what a save writes: a blank line, TOTAL= with digits, a bracketed index, a URL=
    // line with a non-empty value and a KEY= line holding a full pin value. Any other line still
    // goes to the base parser, so loading goes on, but the file is marked damaged.
    const bool known = line.empty() || (line.rfind("TOTAL=", 0) == 0 && IsDigits(line.substr(6))) ||
                       (line.size() > 2 && line.front() == '[' && line.back() == ']' &&
                        IsDigits(line.substr(1, line.size() - 2))) ||
                       (line.rfind("URL=", 0) == 0 && line.size() > 4) ||
                       (line.rfind("KEY=", 0) == 0 && IsPinValue(line.substr(4)));
    if (!known)
        m_damaged = true;
    const bool goOn = CListConfFile::ParseLine(line);
    if (!goOn)
        m_damaged = true;
    return goOn;
}

bool CKeyPinList::EndLoad(bool& needsTidy)
{
    const bool ok = CListConfFile::EndLoad(needsTidy);
    if (needsTidy)
        m_damaged = true;
    // A header followed by only one of its two field lines leaves the other field empty, which
    // this catches.
    for (int i = 0; i < GetCount(); ++i)
        if (GetAt(i)->url.empty() || !IsPinValue(GetAt(i)->key))
            m_damaged = true;
    return ok;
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
        // An exact match writes nothing. The same URL in another spelling is replaced, so the
        // record then keeps the spelling given here.
        if (IsSame(index, *pin))
            return StoreEdit::Unchanged;
        return ReplaceRecord(index, std::move(pin));
    });
}

bool CKeyPinList::Unpin(const std::string& url, const std::function<bool()>& stillUsed)
{
    return RemoveUnused(url, stillUsed);
}

bool CPinnedUrlList::Has(const std::string& url) const
{
    return IndexOf(url) >= 0;
}

bool CPinnedUrlList::Add(const std::string& url)
{
    return Update([&] {
        if (IndexOf(url) >= 0)
            return StoreEdit::Unchanged;
        // The stamp is taken only when the URL is new, so a listed URL keeps the stamp of its
        // first pin.
        std::string since;
        GetUtcTimeStamp(since);
        return InsertRecord(GetCount(), std::make_unique<CPinnedUrl>(url, since));
    });
}

bool CPinnedUrlList::Remove(const std::string& url, const std::function<bool()>& stillUsed)
{
    return RemoveUnused(url, stillUsed);
}
