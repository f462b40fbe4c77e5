// The parts of the process layer that read the same on every system.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "plataforma/proceso.hpp"

namespace fs = std::filesystem;

namespace plataforma {
namespace {

// Compared without case: Windows folder names ignore it, and on Linux the
// temporary folder is lower case anyway.
std::string limpiaMinuscula(const fs::path& p) {
  auto u8 = p.lexically_normal().generic_u8string();
  std::string s(u8.begin(), u8.end());
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

}  // namespace

bool esCarpetaTemporal(const fs::path& carpeta) {
  std::error_code ec;
  auto c = limpiaMinuscula(fs::absolute(carpeta, ec));
  if (ec) c = limpiaMinuscula(carpeta);
  auto tmp = fs::temp_directory_path(ec);
  if (ec) return false;
  auto t = limpiaMinuscula(tmp);
  return !t.empty() && (c == t || c.starts_with(t + "/"));
}

void terminar(int status) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

}  // namespace plataforma
