/*
 * Stacks the segments between slashes, with ".." popping the last one or doing nothing at the
 * root, and joins the rest: "/a/./b//../c/" gives "/a/c/".
 */
#include "server/router.hpp"

namespace server {

// enrutar redirects whenever the result differs, so cleaning a clean path must change nothing.
std::string limpiarRuta(std::string_view ruta) {
  if (ruta.empty()) return "/";
  std::vector<std::string_view> pila;
  size_t i = 0;
  while (i < ruta.size()) {
    auto j = ruta.find('/', i);
    if (j == std::string_view::npos) j = ruta.size();
    auto seg = ruta.substr(i, j - i);
    if (seg == "..") {
      if (!pila.empty()) pila.pop_back();
    } else if (!seg.empty() && seg != ".") {
      pila.push_back(seg);
    }
    i = j + 1;
  }
  std::string out;
  for (auto s : pila) {
    out += '/';
    out += s;
  }
  if (out.empty()) return "/";
  if (ruta.back() == '/') out += '/';  // a folder path keeps its slash
  return out;
}

}  // namespace server
