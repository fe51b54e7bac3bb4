// What the cloud check and the package downloads share: the service's address rules.
#pragma once

#include <curl/curl.h>

#include <string>

namespace qxnet {

// libcurl's global set-up, once, before any handle is made.
void InitCurl();
// http:// or https:// (any case).
bool IsCloudUrl(const std::string& url);
// http and https only, no redirects, never an environment proxy; https verifies the peer
// against the system's CA store, or only the file of QXNet_SetCloudCaFile.
void CloudHttpRules(CURL* c);

}  // namespace qxnet
