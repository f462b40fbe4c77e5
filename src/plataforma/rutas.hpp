#pragma once
// Paths travel as UTF-8 text inside the program. A path made from a narrow
// string would be read in the system's code page on Windows, so conversions
// between the two go through here.
#include <filesystem>
#include <string>
#include <string_view>

namespace plataforma {

inline std::filesystem::path ruta(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string texto(const std::filesystem::path& p) {
  auto u8 = p.u8string();
  return std::string(u8.begin(), u8.end());
}

}  // namespace plataforma
