#include "platform/Http.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace plat {

namespace {

struct CurlCleanup {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

struct Sink {
  std::string* body;
  size_t max;
  bool overflow = false;
};

size_t Append(char* data, size_t size, size_t n, void* user) {
  auto* s = static_cast<Sink*>(user);
  const size_t bytes = size * n;
  if (s->body->size() + bytes > s->max) {
    s->overflow = true;
    return 0;  // stops the transfer
  }
  s->body->append(data, bytes);
  return bytes;
}

}  // namespace

THttpAnswer HttpGet(const std::string& url, const THttpLimits& limits) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  THttpAnswer a;
  std::unique_ptr<CURL, CurlCleanup> curl(curl_easy_init());
  if (!curl) return a;
  CURL* c = curl.get();
  Sink sink{&a.Body, limits.MaxBody};
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(limits.ConnectTimeoutMs));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(limits.ConnectTimeoutMs + limits.ResponseTimeoutMs));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Append);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  const CURLcode rc = curl_easy_perform(c);
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &a.Status);
  a.Transferred = rc == CURLE_OK && !sink.overflow;
  if (!a.Transferred) a.Body.clear();
  return a;
}

}  // namespace plat
