#include "store/extension.hpp"

#include <array>
#include <cstring>
#include <utility>

namespace store {
namespace {

// Media types whose files get a known extension when the name gives none.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kExtensiones{{
    {"image/jpeg", ".jpg"},
    {"image/png", ".png"},
    {"image/gif", ".gif"},
    {"image/webp", ".webp"},
    {"image/heic", ".heic"},
    {"video/mp4", ".mp4"},
    {"video/quicktime", ".mov"},
    {"video/3gpp", ".3gp"},
    {"video/webm", ".webm"},
}};

// Bytes that some file system refuses in a name; an extension holding one is
// not used, so an odd name can never fail the upload or cut the path short.
bool aptaParaArchivo(std::string_view ext) {
  for (unsigned char c : ext)
    if (c < 0x20 || c == 0x7F || std::strchr("<>:\"|?*", c) != nullptr) return false;
  return true;
}

}  // namespace

std::string extensionDe(std::string_view nombre, std::string_view mime) {
  auto punto = nombre.rfind('.');
  if (punto != std::string_view::npos &&
      nombre.find_first_of("/\\", punto) == std::string_view::npos) {
    std::string ext(nombre.substr(punto));
    for (auto& c : ext)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (ext.size() <= 6 && aptaParaArchivo(ext)) return ext;
  }
  for (const auto& [tipo, ext] : kExtensiones)
    if (tipo == mime) return std::string(ext);
  return ".bin";
}

}  // namespace store
