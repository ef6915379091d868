#pragma once
// libcurl, loaded by its path on first use (the program starts without it).
#include <curl/curl.h>

namespace plat {

struct TCurlApi {
  decltype(&curl_global_init) GlobalInit = nullptr;
  decltype(&curl_easy_init) Init = nullptr;
  CURLcode (*SetOpt)(CURL*, CURLoption, ...) = nullptr;
  decltype(&curl_easy_perform) Perform = nullptr;
  CURLcode (*GetInfo)(CURL*, CURLINFO, ...) = nullptr;
  decltype(&curl_easy_cleanup) Cleanup = nullptr;
};

// Null when the library cannot be loaded.
const TCurlApi* Curl();

struct CurlCleanup {
  void operator()(CURL* c) const { Curl()->Cleanup(c); }
};

}  // namespace plat
