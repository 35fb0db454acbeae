/*
 * Tests how MachineAddressFromSysfs chooses a hardware address from a folder tree laid out like
 * /sys/class/net, which MakeTree builds from Interface rows. The chosen address comes back as its
 * 12 hex digits in uppercase followed by "0000". When nothing qualifies, a fixed 16-character
 * fallback is returned. LoadMachineAddress followed by GetMachineAddress must give the same 16
 * characters on every load.
 */
#include <gtest/gtest.h>

#include "tests/support/TestDataDir.h"
#include "util/FileUtil.h"
#include "util/MachineAddress.h"

namespace {

// One interface folder's files; by the case names, an addr_assign_type of "0" is permanent and "1"
// is random. device decides whether a device subfolder exists.
struct Interface {
    const char* name;
    int index;
    const char* address;
    const char* assignType;
    bool device;
    // Most rows keep the default type "1"; the loopback rows pass "772".
    const char* type = "1";
};

std::string MakeTree(const TestDataDir& dir, const std::vector<Interface>& interfaces)
{
    std::string root = dir.Path("net");
    EnsureFolder(root);
    for (const auto& i : interfaces) {
        std::string folder = root + "/" + i.name;
        EnsureFolder(folder);
        // Each value ends in a newline, as the real files do.
        WriteFileBytes(folder + "/ifindex", std::to_string(i.index) + "\n");
        WriteFileBytes(folder + "/address", std::string(i.address) + "\n");
        WriteFileBytes(folder + "/addr_assign_type", std::string(i.assignType) + "\n");
        WriteFileBytes(folder + "/type", std::string(i.type) + "\n");
        if (i.device)
            EnsureFolder(folder + "/device");
    }
    return root;
}

}  // namespace

TEST(MachineAddress, ChoosesTheFirstPermanentDeviceBackedInterface)
{
    struct Case {
        const char* what;
        std::vector<Interface> interfaces;
        const char* expected;
    } cases[] = {
        {"lowest index among permanent devices",
         {{"lo", 1, "00:00:00:00:00:00", "0", false, "772"},
          {"enp3s0", 3, "52:54:00:ab:cd:ef", "0", true},
          {"enp2s0", 2, "52:54:00:12:34:56", "0", true}},
         "52540012345600" "00"},
        {"virtual interfaces with lower index are passed over",
         {{"br0", 2, "aa:bb:cc:dd:ee:01", "3", false}, {"veth9", 4, "aa:bb:cc:dd:ee:02", "1", false},
          {"eth0", 5, "00:16:3e:00:00:07", "0", true}},
         "00163E0000070000"},
        {"a random address on a device is not permanent",
         {{"wlan0", 2, "7a:11:22:33:44:55", "1", true}, {"eth1", 6, "00:16:3e:00:00:08", "0", true}},
         "00163E0000080000"},
        {"zero address is skipped",
         {{"eth0", 2, "00:00:00:00:00:00", "0", true}, {"eth1", 3, "00:16:3e:00:00:09", "0", true}},
         "00163E0000090000"},
        {"no permanent device: first other non-loopback interface",
         {{"br0", 7, "aa:00:00:00:00:07", "3", false}, {"bond0", 3, "aa:00:00:00:00:03", "3", false}},
         "AA00000000030000"},
        // Made anew at each boot with a new address: a password stored under
        // it would be lost.
        {"a random address is never taken, even before a stable one",
         {{"veth1", 2, "aa:00:00:00:00:02", "1", false}, {"br0", 7, "aa:00:00:00:00:07", "3", false}},
         "AA00000000070000"},
        {"only random addresses: fallback",
         {{"lo", 1, "00:00:00:00:00:00", "0", false, "772"},
          {"veth1", 2, "aa:00:00:00:00:02", "1", false},
          {"ifb0", 3, "aa:00:00:00:00:03", "1", false},
          {"wlan0", 4, "7a:11:22:33:44:55", "1", true}},
         "VGYSOIQD_ZTABCOA"},
        {"only loopback: fallback", {{"lo", 1, "00:00:00:00:00:00", "0", false, "772"}}, "VGYSOIQD_ZTABCOA"},
        {"no interfaces: fallback", {}, "VGYSOIQD_ZTABCOA"},
    };
    for (const auto& c : cases) {
        TestDataDir dir;
        EXPECT_EQ(MachineAddressFromSysfs(MakeTree(dir, c.interfaces)), c.expected) << c.what;
    }
    // A missing tree gives the fallback.
    EXPECT_EQ(MachineAddressFromSysfs("/no/such/folder"), "VGYSOIQD_ZTABCOA");
}

TEST(MachineAddress, SameOnEveryRun)
{
    LoadMachineAddress();
    std::string first = GetMachineAddress();
    LoadMachineAddress();
    EXPECT_EQ(GetMachineAddress(), first);
    // The address is 16 characters long, the same length as the sysfs-derived forms.
    EXPECT_EQ(first.size(), 16u);
}
