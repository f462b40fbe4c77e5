#pragma once
// Compression of long answers for clients that take gzip.
#include <optional>
#include <string>
#include <string_view>

namespace server {

// The bytes as a gzip stream; nothing when the compressor fails.
std::optional<std::string> gzip(std::string_view datos);

}  // namespace server
