// The public keys the user has seen at each destination URL, pinned on first
// use so that a key swapped on the server (or on the way) is noticed. A store
// of its own beside dest.conf, which stays as older copies of the program
// read it:
//   URL=<the destination's URL>
//   KEY=<key identifier>:<64 hexadecimal digits of the fingerprint>
#pragma once

#include <string>

#include "config/ConfFile.h"

class CKeyPin : public CListRecord {
public:
    CKeyPin() = default;
    CKeyPin(std::string url, const std::string& identifier, const std::string& fingerprintDigits)
        : url(std::move(url)), key(identifier + ":" + fingerprintDigits)
    {
    }
    std::string& NameField() override { return url; }
    std::string& SecondField() override { return key; }

    // The two parts of key; empty when it holds no ":".
    std::string Identifier() const;
    std::string FingerprintDigits() const;

    std::string url;
    std::string key;
};

// A list whose records are found by their URL (the name field), in any
// spelling of it (SameUrl).
class CUrlKeyedList : public CListConfFile {
public:
    using CListConfFile::CListConfFile;

protected:
    int IndexOf(const std::string& url) const;
    // Removes the record of url, under the lock, unless stillUsed (asked
    // there) says that a destination still has the URL.
    bool RemoveUnused(const std::string& url, const std::function<bool()>& stillUsed);
};

class CKeyPinList : public CUrlKeyedList {
public:
    CKeyPinList() : CUrlKeyedList("pins.conf", "URL=", "KEY=") {}

    CKeyPin* GetAt(int index) const { return static_cast<CKeyPin*>(CListConfFile::GetAt(index)); }
    // The pin of url (in any spelling of it, SameUrl) as last read, or nullptr.
    const CKeyPin* FindPin(const std::string& url) const;
    // Pins url to the key (replacing any other pin of it), under the lock.
    // An unchanged pin writes nothing.
    bool Pin(const std::string& url, const std::string& identifier, const std::string& fingerprintDigits);
    // Removes the pin of url, under the lock, unless stillUsed (asked there,
    // with the other stores as they are then) says that a destination still
    // has the URL. True when nothing is left to do.
    bool Unpin(const std::string& url, const std::function<bool()>& stillUsed);

protected:
    std::unique_ptr<CListRecord> NewRecord() const override { return std::make_unique<CKeyPin>(); }
    std::unique_ptr<CConfFile> MakeEmpty() const override { return std::make_unique<CKeyPinList>(); }
    // Pins decide whom a file is encrypted for: a file that is not exactly
    // what a save writes is damaged, never tidied over.
    void BeginLoad() override { m_damaged = false; }
    bool ParseLine(const std::string& line) override;
    bool EndLoad(bool& needsTidy) override;
    bool Damaged() const override { return m_damaged; }

private:
    bool m_damaged = false;
};

// The URLs that have had a pin, kept beside the pins ("pinned.conf"): when
// pins.conf is lost or damaged, a URL listed here tells that its key was
// pinned once, so a key it serves now is not taken as the first one seen.
class CPinnedUrl : public CListRecord {
public:
    CPinnedUrl() = default;
    CPinnedUrl(std::string url, std::string since) : url(std::move(url)), since(std::move(since)) {}
    std::string& NameField() override { return url; }
    std::string& SecondField() override { return since; }

    std::string url;
    std::string since;  // creation stamp of the first pin
};

class CPinnedUrlList : public CUrlKeyedList {
public:
    CPinnedUrlList() : CUrlKeyedList("pinned.conf", "URL=", "SINCE=") {}

    CPinnedUrl* GetAt(int index) const { return static_cast<CPinnedUrl*>(CListConfFile::GetAt(index)); }
    // Whether url (in any spelling) is listed, as last read.
    bool Has(const std::string& url) const;
    // Lists url, under the lock; a listed URL writes nothing.
    bool Add(const std::string& url);
    // Takes url off the list, under the lock, unless stillUsed says that a
    // destination still has it.
    bool Remove(const std::string& url, const std::function<bool()>& stillUsed);

protected:
    std::unique_ptr<CListRecord> NewRecord() const override { return std::make_unique<CPinnedUrl>(); }
    std::unique_ptr<CConfFile> MakeEmpty() const override { return std::make_unique<CPinnedUrlList>(); }
};
