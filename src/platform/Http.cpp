/*
 * Fetches one URL with a fresh libcurl handle per call. HttpGet sets the options, and Perform then
 * passes the received bytes through Append into the answer's body. The Sink on the stack carries
 * the size cap in and the overflow flag out. An early return gives the default answer, with
 * Transferred false.
 */
#include "platform/Http.h"

#include <memory>

#include "platform/CurlLibrary.h"

namespace plat {

namespace {

struct Sink {
  std::string* body;
  size_t max;
  bool overflow = false;
};

size_t Append(char* data, size_t size, size_t n, void* user) {
  auto* s = static_cast<Sink*>(user);
  const size_t bytes = size * n;
  // With a cap of 65536 and 65000 bytes held, a piece of 536 fits and one of 537 is refused whole.
  if (s->body->size() + bytes > s->max) {
    s->overflow = true;
    return 0;  // stops the transfer
  }
  s->body->append(data, bytes);
  return bytes;
}

}  // namespace

THttpAnswer HttpGet(const std::string& url, const THttpLimits& limits) {
  THttpAnswer a;
  const TCurlApi* api = Curl();
  if (!api) return a;
  std::unique_ptr<CURL, CurlCleanup> curl(api->Init());
  if (!curl) return a;
  CURL* c = curl.get();
  Sink sink{&a.Body, limits.MaxBody};
  api->SetOpt(c, CURLOPT_URL, url.c_str());
  api->SetOpt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  api->SetOpt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  api->SetOpt(c, CURLOPT_FOLLOWLOCATION, 1L);
  api->SetOpt(c, CURLOPT_MAXREDIRS, 5L);
  api->SetOpt(c, CURLOPT_CONNECTTIMEOUT_MS, long(limits.ConnectTimeoutMs));
  // libcurl's total time-out includes connecting, so 5000 + 5000 allows 10000 ms overall.
  api->SetOpt(c, CURLOPT_TIMEOUT_MS, long(limits.ConnectTimeoutMs + limits.ResponseTimeoutMs));
  api->SetOpt(c, CURLOPT_NOSIGNAL, 1L);
  api->SetOpt(c, CURLOPT_WRITEFUNCTION, Append);
  api->SetOpt(c, CURLOPT_WRITEDATA, &sink);
  const CURLcode rc = api->Perform(c);
  api->GetInfo(c, CURLINFO_RESPONSE_CODE, &a.Status);
  a.Transferred = rc == CURLE_OK && !sink.overflow;
  // Status stays set even when the partial body is dropped.
  if (!a.Transferred) a.Body.clear();
  return a;
}

}  // namespace plat
