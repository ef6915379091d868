#pragma once
// Progress of an add-on download: bytes received, the announced length (0 or less when
// unknown); setting abort stops the transfer. Called on the downloading thread.
#include <cstdint>
#include <functional>

using TNetProgress = std::function<void(int64_t received, int64_t total, bool& abort)>;
