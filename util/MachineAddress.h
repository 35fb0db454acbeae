// The machine address string: the passphrase of the stored FTP password.
#pragma once

#include <string>

constexpr const char* kMachineAddressFallback = "VGYSOIQD_ZTABCOA";

// Fills the process-wide machine address string: 16 upper-case hexadecimal
// digits from the hardware address of the first permanent device-backed
// network interface (6-byte addresses padded with "0000"), else of the first
// other non-loopback interface with a non-zero address that the kernel did not
// draw at random, else the fallback.
void LoadMachineAddress();
const std::string& GetMachineAddress();
// For tests: pretend the machine has this address string.
void SetMachineAddressForTesting(const std::string& text);

// The selection rule on its own, over a sysfs-like tree ("/sys/class/net").
std::string MachineAddressFromSysfs(const std::string& netClassFolder);
