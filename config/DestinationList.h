// The user's correspondents: name and public-key URL, in display order.
#pragma once

#include "config/ConfFile.h"

class CDestination : public CListRecord {
public:
    CDestination() = default;
    CDestination(std::string name, std::string url) : name(std::move(name)), url(std::move(url)) {}
    std::string& NameField() override { return name; }
    std::string& SecondField() override { return url; }

    std::string name;
    std::string url;
};

class CDestinationList : public CListConfFile {
public:
    CDestinationList() : CListConfFile("dest.conf", "NAME=", "URL=") {}

    CDestination* GetAt(int index) const { return static_cast<CDestination*>(CListConfFile::GetAt(index)); }
    // Whether another destination has the URL, in any spelling of it (SameUrl).
    bool UrlExists(const std::string& url, int exceptIndex) const;
    // Index of the first destination with exactly this name, or -1.
    int FindByName(const std::string& name) const;

protected:
    std::unique_ptr<CListRecord> NewRecord() const override { return std::make_unique<CDestination>(); }
    std::unique_ptr<CConfFile> MakeEmpty() const override { return std::make_unique<CDestinationList>(); }
};
