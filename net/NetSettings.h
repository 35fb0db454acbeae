// Process-wide settings of the network layer: libcurl's one-time start-up and
// the time-outs that keep a dead or stalled server from blocking a call forever.
#pragma once

#include <chrono>
#include <cstdint>

struct NetTimeouts {
    // Longest wait for a connection to be made (TCP, TLS handshake, FTP greeting).
    std::chrono::milliseconds connect{std::chrono::seconds(20)};
    // Longest time a transfer may go on without any byte moving, and the longest
    // wait for an FTP server's reply to a command.
    std::chrono::milliseconds stall{std::chrono::seconds(30)};
    // Longest a download may take in all, connecting included: a server that
    // sends a byte now and then never trips the stall limit.
    std::chrono::milliseconds total{std::chrono::seconds(120)};
};

// Largest body HttpDownload accepts; a public-key file is a few hundred bytes.
constexpr std::uint64_t kMaxDownloadBytes = std::uint64_t(1) << 20;

// Loads libcurl and runs curl_global_init, once per process; later calls give
// the first result. Safe from any thread; every transfer calls it first.
bool InitNetwork();

// The time-outs in force: those set by SetNetTimeouts, else taken from the
// environment (whole seconds, > 0): VARNHOLT_NET_TIMEOUT for connect and stall,
// VARNHOLT_NET_TOTAL_TIMEOUT for total; else the defaults.
NetTimeouts GetNetTimeouts();
void SetNetTimeouts(const NetTimeouts& timeouts);
// Back to the environment or the defaults.
void ClearNetTimeouts();
