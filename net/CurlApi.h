// libcurl, loaded when the network is first used rather than at start: it and
// the thirty-odd libraries it pulls in cost every process about 5 ms before
// main(), and most commands (decryption, the key pairs, the lists) never go
// on the network.
#pragma once

#include <string>

#include <curl/curl.h>

// The functions this program uses, with libcurl's own signatures.
struct CurlApi {
    decltype(&::curl_global_init) global_init;
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_easy_perform) easy_perform;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_easy_strerror) easy_strerror;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
};

// Loads the library once per process (safe from any thread); later calls give
// the first result. False with why ("libcurl.so.4: cannot open shared object
// file: ...") when it cannot be loaded.
bool LoadCurl(std::string* why = nullptr);

// The loaded functions; only after LoadCurl has returned true.
const CurlApi& Curl();

// libcurl's text for a code ("URL using bad/illegal format or missing URL");
// when the library cannot be loaded, why not.
std::string CurlCodeText(CURLcode code);
