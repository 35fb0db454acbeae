#include "services/NetCause.h"

#include "res/StringTable.h"

namespace {

struct Sign {
    const char* words;  // part of libcurl's or OpenSSL's text
    int cause;
};

// libcurl keeps the verification's own text in its error buffer; the codes
// (CURLE_PEER_FAILED_VERIFICATION for every certificate fault) do not tell the
// faults apart. First match wins: the specific ones come first.
constexpr Sign kSigns[] = {
    {"certificate has expired", Str::TlsCertExpired},
    {"certificate is not yet valid", Str::TlsCertNotYetValid},
    {"subject name matches target host name", Str::TlsCertWrongName},
    {"does not match target host name", Str::TlsCertWrongName},
    {"unable to get local issuer certificate", Str::TlsCertUntrusted},
    {"unable to get issuer certificate", Str::TlsCertUntrusted},
    {"self-signed certificate", Str::TlsCertUntrusted},
    {"self signed certificate", Str::TlsCertUntrusted},
    {"unable to verify the first certificate", Str::TlsCertUntrusted},
    {"SSL certificate problem", Str::TlsCertUnchecked},
    {"SSL peer certificate or SSH remote key was not OK", Str::TlsCertUnchecked},
    // CURLE_USE_SSL_FAILED: AUTH TLS refused, before any login.
    {"Requested SSL level failed", Str::TlsRefused},
    {"wrong version number", Str::TlsConnectFailed},
    {"SSL connect error", Str::TlsConnectFailed},
};

}  // namespace

std::string ExplainNetFailure(const std::string& why)
{
    for (const Sign& sign : kSigns) {
        if (why.find(sign.words) != std::string::npos)
            return LoadString(sign.cause) + " (" + why + ")";
    }
    return why;
}
