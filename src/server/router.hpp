#pragma once
// Method + path-pattern routing. A pattern is a path whose segments may be
// `{name}` wildcards standing for one whole segment. A GET route also answers
// HEAD; among routes that match, the one with more literal segments wins.
// Paths no route takes go to the fallback (the static files).
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace server {

using Parametros = std::vector<std::pair<std::string, std::string>>;

// The clean form of a request path: no dot segments, no doubled slashes, a
// trailing slash kept when the path had one.
std::string limpiarRuta(std::string_view ruta);

template <class H>
class Router {
 public:
  void add(std::string_view metodo, std::string_view patron, H handler) {
    rutas_.push_back({std::string(metodo), partir(patron), handler});
  }

  struct Coincidencia {
    H handler;
    Parametros params;
  };

  std::optional<Coincidencia> buscar(std::string_view metodo, std::string_view ruta) const {
    auto segs = partir(ruta);
    const Ruta* mejor = nullptr;
    Parametros mejorParams;
    int mejorLiterales = -1;
    for (const auto& r : rutas_) {
      if (r.metodo != metodo && !(metodo == "HEAD" && r.metodo == "GET")) continue;
      Parametros params;
      int literales = 0;
      if (!coincide(r.segmentos, segs, params, literales)) continue;
      if (literales > mejorLiterales) {
        mejor = &r;
        mejorLiterales = literales;
        mejorParams = std::move(params);
      }
    }
    if (!mejor) return std::nullopt;
    return Coincidencia{mejor->handler, std::move(mejorParams)};
  }

 private:
  struct Ruta {
    std::string metodo;
    std::vector<std::string> segmentos;
    H handler;
  };

  static std::vector<std::string> partir(std::string_view ruta) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i <= ruta.size()) {
      auto j = ruta.find('/', i);
      if (j == std::string_view::npos) j = ruta.size();
      if (j > 0 || i > 0) out.emplace_back(ruta.substr(i, j - i));
      i = j + 1;
    }
    if (!out.empty() && out.front().empty()) out.erase(out.begin());
    return out;
  }

  static bool coincide(const std::vector<std::string>& patron, const std::vector<std::string>& segs,
                       Parametros& params, int& literales) {
    if (patron.size() != segs.size()) return false;
    for (size_t i = 0; i < patron.size(); ++i) {
      const auto& p = patron[i];
      if (p.size() > 2 && p.front() == '{' && p.back() == '}') {
        if (segs[i].empty()) return false;
        params.emplace_back(p.substr(1, p.size() - 2), segs[i]);
      } else if (p == segs[i]) {
        ++literales;
      } else {
        return false;
      }
    }
    return true;
  }

  std::vector<Ruta> rutas_;
};

}  // namespace server
