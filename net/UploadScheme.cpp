#include "net/UploadScheme.h"

#include "net/ServerUrl.h"

namespace {

// The names follow the common FTP clients: "ftpes" is explicit TLS on the
// ordinary port, "ftps" the implicit kind on its own port.
constexpr UploadScheme kSchemes[] = {
    {"ftp://", "ftp", 21, UploadSecurity::Plain},
    {"ftpes://", "ftp", 21, UploadSecurity::ExplicitTls},
    {"ftps://", "ftps", 990, UploadSecurity::ImplicitTls},
    {"sftp://", "sftp", 22, UploadSecurity::Ssh},
};

}  // namespace

const UploadScheme* FindUploadScheme(const std::string& url)
{
    for (const UploadScheme& scheme : kSchemes) {
        if (StartsWithScheme(url, scheme.prefix))
            return &scheme;
    }
    return nullptr;
}
