// Why a connection failed, in the user's words: libcurl's text for a TLS
// failure ("SSL certificate problem: certificate has expired") says little
// to someone who only typed a URL.
#pragma once

#include <string>

// The failure text of an upload or a download with the user's reason in
// front of it, libcurl's words kept in brackets: "サーバーの証明書は有効期限
// が切れています (SSL certificate problem: ...)". Text of any other failure
// comes back unchanged.
std::string ExplainNetFailure(const std::string& why);
