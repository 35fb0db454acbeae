// A passphrase held in memory only as long as it is needed: wiped when it goes.
#pragma once

#include <string>

#include <openssl/crypto.h>

class CPassphrase {
public:
    // Room for any line typed, so the text is never moved and left behind.
    static constexpr size_t kRoom = 1024;

    CPassphrase() { m_text.reserve(kRoom); }
    explicit CPassphrase(const std::string& text) : CPassphrase() { m_text.append(text); }
    ~CPassphrase() { Wipe(); }
    CPassphrase(const CPassphrase&) = delete;
    CPassphrase& operator=(const CPassphrase&) = delete;

    std::string& Text() { return m_text; }
    const std::string& Text() const { return m_text; }
    bool Empty() const { return m_text.empty(); }
    void Wipe()
    {
        OPENSSL_cleanse(m_text.data(), m_text.size());
        m_text.clear();
    }

private:
    std::string m_text;
};
