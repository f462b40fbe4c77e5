// The extension an uploaded file's name gives its stored file: whatever the
// name, the result is one short final component that stays in its folder.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "store/extension.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t n) {
  std::string_view todo(reinterpret_cast<const char*>(datos), n);
  // The first line is the name, the rest the media type.
  auto corte = todo.find('\n');
  auto nombre = todo.substr(0, corte);
  auto mime = corte == std::string_view::npos ? std::string_view{} : todo.substr(corte + 1);
  auto ext = store::extensionDe(nombre, mime);
  if (ext.empty() || ext.size() > 6 || ext[0] != '.') std::abort();
  for (unsigned char c : ext.substr(1))
    if (c < 0x20 || c == 0x7F || c == '.' || c == '/' || c == '\\' || (c >= 'A' && c <= 'Z'))
      std::abort();
  std::string archivo = "0123456789abcdef0123456789abcdef" + ext;
  if (std::filesystem::path(archivo).filename() != archivo) std::abort();
  return 0;
}
