// The three stores: destinations, key pairs and internet settings. Whatever
// loads saves, loads again as the same values, and saves to the same bytes.
#include <utility>
#include <vector>

#include "config/DestinationList.h"
#include "config/InternetSetting.h"
#include "config/KeyPairList.h"
#include "fuzz/FuzzSupport.h"

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// Keeps the entries in list order, so two loads compare equal only when the save kept the order as
// well as the values.
Entries EntriesOf(const CListConfFile& list)
{
    Entries entries;
    for (int i = 0; i < list.GetCount(); ++i)
        entries.emplace_back(list.GetAt(i)->NameField(), list.GetAt(i)->SecondField());
    return entries;
}

// The input is written under the list's own file name, so each list type reads the same bytes. An
// input the list rejects ends the check; an accepted one must save, reload to the same entries,
// and save again to identical bytes.
template <class List>
void CheckList(const std::string& folder, const uint8_t* data, size_t size)
{
    List first;
    WriteBytes(folder + first.GetFileName(), data, size);
    if (!first.Load(folder))
        return;
    Entries loaded = EntriesOf(first);
    for (const auto& [name, second] : loaded)
        FUZZ_CHECK(IsStorableText(name) && IsStorableText(second));
    FUZZ_CHECK(first.Save());
    std::string saved = ReadBytes(first.GetPath());

    List second;
    FUZZ_CHECK(second.Load(folder));
    FUZZ_CHECK(EntriesOf(second) == loaded);
    FUZZ_CHECK(second.Save());
    FUZZ_CHECK(ReadBytes(second.GetPath()) == saved);
}

// The file without its PASSWORD= line, whose salt is new at every save.
std::string WithoutPassword(std::string bytes)
{
    // Erases from the CRLF before PASSWORD= up to the next CRLF, which stays.
    // "A\r\nPASSWORD=x\r\nB" becomes "A\r\nB"; when the line is last, the rest of the file is
    // erased.
    size_t at = bytes.find("\r\nPASSWORD=");
    if (at != std::string::npos)
        bytes.erase(at, bytes.find("\r\n", at + 2) - at);
    return bytes;
}

void CheckInternetSetting(const std::string& folder, const uint8_t* data, size_t size)
{
    CInternetSetting first;
    WriteBytes(folder + first.GetFileName(), data, size);
    if (!first.Load(folder))
        return;
    FUZZ_CHECK(first.Save());
    std::string saved = ReadBytes(first.GetPath());

    CInternetSetting second;
    FUZZ_CHECK(second.Load(folder));
    // The password is compared as a value; only its stored bytes may differ between saves.
    FUZZ_CHECK(second.ftp == first.ftp && second.user == first.user && second.password == first.password &&
               second.anonymous == first.anonymous && second.url == first.url);
    FUZZ_CHECK(second.Save());
    FUZZ_CHECK(WithoutPassword(ReadBytes(second.GetPath())) == WithoutPassword(saved));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& folder = ScratchFolder();
    CheckList<CDestinationList>(folder, data, size);
    CheckList<CKeyPairList>(folder, data, size);
    CheckInternetSetting(folder, data, size);
    // Runs after all three stores, so a temp file left by any load or save fails the input.
    CheckTempFolderEmpty();
    return 0;
}
