#pragma once
// The extension an attachment's file gets on disk.
#include <string>
#include <string_view>

namespace store {

// The declared name's own extension (lower-cased, at most six bytes with the
// dot, none of the bytes a file system refuses), else one chosen by the media
// type, else ".bin".
std::string extensionDe(std::string_view nombre, std::string_view mime);

}  // namespace store
