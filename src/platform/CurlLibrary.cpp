/*
 * Fills a table of libcurl functions once, on the first call, and gives every caller the same
 * pointer.
 */
#include "platform/CurlLibrary.h"

#include "platform/DynamicLibrary.h"
#include "platform/Exceptions.h"

namespace plat {

const TCurlApi* Curl() {
  static const TCurlApi* api = []() -> const TCurlApi* {
    try {
      // Static, so the library stays loaded while the function pointers are in use.
      static const DynamicLibrary library(MQ_CURL_LIBRARY);
      static TCurlApi a;
      a.GlobalInit = library.Function<CURLcode(long)>("curl_global_init");
      a.Init = library.Function<CURL*()>("curl_easy_init");
      a.SetOpt = library.Function<CURLcode(CURL*, CURLoption, ...)>("curl_easy_setopt");
      a.Perform = library.Function<CURLcode(CURL*)>("curl_easy_perform");
      a.GetInfo = library.Function<CURLcode(CURL*, CURLINFO, ...)>("curl_easy_getinfo");
      a.Cleanup = library.Function<void(CURL*)>("curl_easy_cleanup");
      a.GlobalInit(CURL_GLOBAL_DEFAULT);
      return &a;
    } catch (const Exception&) {
      // The null is kept as well: after a failed load, later calls do not try again.
      return nullptr;
    }
  }();
  return api;
}

}  // namespace plat
