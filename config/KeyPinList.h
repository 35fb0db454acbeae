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

class CKeyPinList : public CListConfFile {
public:
    CKeyPinList() : CListConfFile("pins.conf", "URL=", "KEY=") {}

    CKeyPin* GetAt(int index) const { return static_cast<CKeyPin*>(CListConfFile::GetAt(index)); }
    // The pin of url as last read, or nullptr.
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

private:
    int IndexOf(const std::string& url) const;
};
