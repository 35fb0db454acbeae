#include "util/MachineAddress.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <dirent.h>

#include "util/FileUtil.h"

namespace {

std::string g_machineAddress;

std::string ReadAttribute(const std::string& folder, const char* name)
{
    std::string text;
    if (!ReadSmallFile(JoinPath(folder, name), text, 4096))
        return {};
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    return text;
}

// "aa:bb:cc:dd:ee:ff" as 16 upper-case digits: the first 8 bytes, zero-padded.
// "" when the text is not an address or the address is all zero.
std::string AddressDigits(const std::string& text)
{
    std::string digits;
    bool nonZero = false;
    for (char c : text) {
        if (c == ':')
            continue;
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return {};
        digits += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (c != '0')
            nonZero = true;
    }
    if (!nonZero || digits.size() % 2 != 0)
        return {};
    digits.resize(16, '0');
    return digits;
}

struct Candidate {
    long index = LONG_MAX;
    std::string digits;
};

}  // namespace

std::string MachineAddressFromSysfs(const std::string& netClassFolder)
{
    Candidate permanent;  // device-backed, permanent address
    Candidate other;      // any other non-loopback interface with a stable address
    DIR* dir = opendir(netClassFolder.c_str());
    if (!dir)
        return kMachineAddressFallback;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == ".." || name == "lo")
            continue;
        std::string folder = JoinPath(netClassFolder, name);
        if (ReadAttribute(folder, "type") == "772")  // ARPHRD_LOOPBACK
            continue;
        std::string digits = AddressDigits(ReadAttribute(folder, "address"));
        if (digits.empty())
            continue;
        const std::string assignType = ReadAttribute(folder, "addr_assign_type");
        // NET_ADDR_RANDOM: drawn anew whenever the device is made (veth, ifb,
        // ...), so a password stored under it could not be read after a reboot.
        if (assignType == "1")
            continue;
        long index = std::strtol(ReadAttribute(folder, "ifindex").c_str(), nullptr, 10);
        bool isPermanent = PathExists(JoinPath(folder, "device")) && assignType == "0";
        Candidate& slot = isPermanent ? permanent : other;
        if (index < slot.index || (index == slot.index && digits < slot.digits))
            slot = Candidate{index, digits};
    }
    closedir(dir);
    if (!permanent.digits.empty())
        return permanent.digits;
    if (!other.digits.empty())
        return other.digits;
    return kMachineAddressFallback;
}

void LoadMachineAddress()
{
    g_machineAddress = MachineAddressFromSysfs("/sys/class/net");
}

const std::string& GetMachineAddress()
{
    return g_machineAddress;
}

void SetMachineAddressForTesting(const std::string& text)
{
    g_machineAddress = text;
}
