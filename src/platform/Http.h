#pragma once
// A small HTTP(S) GET into memory (libcurl). Only the http and https schemes are
// followed, redirects included; the body is capped.
#include <cstddef>
#include <string>

namespace plat {

struct THttpAnswer {
  bool Transferred = false;  // false: no connection, time-out, TLS error, too long a body
  long Status = 0;           // the HTTP status of the last answer
  std::string Body;
};

struct THttpLimits {
  int ConnectTimeoutMs = 5000;
  int ResponseTimeoutMs = 5000;  // after the connection: the whole answer
  size_t MaxBody = 64 * 1024;
};

THttpAnswer HttpGet(const std::string& url, const THttpLimits& limits = {});

}  // namespace plat
