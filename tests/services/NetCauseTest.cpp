#include <gtest/gtest.h>

#include <string>

#include "res/StringTable.h"
#include "services/NetCause.h"

// libcurl's texts (OpenSSL back end) as they come from the error buffer.
TEST(NetCause, TlsFailuresGetTheirReason)
{
    struct Case {
        const char* why;
        int cause;  // 0: passed on unchanged
    } cases[] = {
        {"SSL certificate problem: certificate has expired", Str::TlsCertExpired},
        {"SSL certificate problem: certificate is not yet valid", Str::TlsCertNotYetValid},
        {"SSL: no alternative certificate subject name matches target host name '127.0.0.1'",
         Str::TlsCertWrongName},
        {"SSL: certificate subject name 'a' does not match target host name 'b'", Str::TlsCertWrongName},
        {"SSL certificate problem: unable to get local issuer certificate", Str::TlsCertUntrusted},
        {"SSL certificate problem: self-signed certificate", Str::TlsCertUntrusted},
        {"SSL certificate problem: self signed certificate in certificate chain", Str::TlsCertUntrusted},
        {"SSL certificate problem: certificate revoked", Str::TlsCertUnchecked},
        {"Requested SSL level failed", Str::TlsRefused},
        {"OpenSSL/3.0.19: error:0A00010B:SSL routines::wrong version number", Str::TlsConnectFailed},
        {"Failed to connect to 127.0.0.1 port 1: Connection refused", 0},
        {"HTTP status 404", 0},
        {"MKD /a: 550 Permission denied.", 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        const std::string explained = ExplainNetFailure(c.why);
        if (c.cause == 0)
            EXPECT_EQ(explained, c.why);
        else
            EXPECT_EQ(explained, LoadString(c.cause) + " (" + c.why + ")");
    }
}
