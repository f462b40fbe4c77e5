#include "telefono.hpp"

#include <algorithm>
#include <array>

namespace {

// National significant numbers by calling code, from each country's public
// numbering plan: the length after trunk and mobile prefixes are dropped.
struct PlanPais {
  std::string_view codigo;
  size_t largo;
};
constexpr std::array<PlanPais, 8> kPlanes = {{
    {"54", 10},  // Argentina: area (2-4 digits) + subscriber
    {"56", 9},   // Chile
    {"57", 10},  // Colombia
    {"52", 10},  // Mexico
    {"593", 9},  // Ecuador
    {"51", 9},   // Peru
    {"591", 8},  // Bolivia
    {"598", 8},  // Uruguay
}};

size_t largoNacional(std::string_view pais) {
  for (const auto& p : kPlanes)
    if (p.codigo == pais) return p.largo;
  return 0;
}

bool esDigito(char c) {
  return c >= '0' && c <= '9';
}

std::string soloDigitos(std::string_view s) {
  std::string d;
  for (char c : s)
    if (esDigito(c)) d += c;
  return d;
}

// Argentina writes a mobile as area + 15 + subscriber; the 15 is not part of
// the number. Area codes are 2 to 4 digits and none of them holds "15" where
// the mobile prefix would follow a shorter one.
void quitarQuinceArgentino(std::string& d) {
  if (d.size() == 12) {
    for (size_t pos = 2; pos <= 4; ++pos) {
      if (d.compare(pos, 2, "15") == 0) {
        d.erase(pos, 2);
        return;
      }
    }
  } else if (d.size() == 10 && d.starts_with("15")) {
    d.erase(0, 2);  // no area code starts with 15: a local mobile
  }
}

}  // namespace

std::string telefonoNacional(std::string_view tel, std::string_view pais) {
  auto inicio = tel.find_first_not_of(" \t");
  bool internacional = inicio != std::string_view::npos && tel[inicio] == '+';
  std::string d = soloDigitos(tel);
  if (!internacional && d.starts_with("00")) {
    d.erase(0, 2);
    internacional = true;
  }
  const size_t largo = largoNacional(pais);
  if (internacional) {
    if (pais.empty() || !d.starts_with(pais)) return "+" + d;
    d.erase(0, pais.size());
  } else if (largo && d.starts_with(pais) &&
             (d.size() == pais.size() + largo || d.size() == pais.size() + largo + 1)) {
    d.erase(0, pais.size());  // the country code typed without its "+"
    internacional = true;
  }
  if (internacional) {
    // After the country code: Argentina's mobile 9, Mexico's former mobile 1.
    if ((pais == "54" && d.starts_with('9')) || (pais == "52" && d.starts_with('1')))
      if (d.size() == largo + 1) d.erase(0, 1);
    return d;
  }
  if (pais == "52") {
    for (std::string_view p : {"044", "045", "01"})
      if (d.starts_with(p) && d.size() == largo + p.size()) d.erase(0, p.size());
  } else if (d.starts_with('0')) {
    d.erase(0, 1);  // trunk prefix
  }
  if (pais == "54") quitarQuinceArgentino(d);
  return d;
}

std::string claveTelefono(std::string_view tel, std::string_view pais) {
  std::string n = soloDigitos(telefonoNacional(tel, pais));
  if (n.size() < kMinDigitosTelefono) return "";
  std::reverse(n.begin(), n.end());
  return n;
}

bool pareceTelefono(std::string_view texto) {
  size_t digitos = 0;
  for (char c : texto) {
    if (esDigito(c))
      ++digitos;
    else if (std::string_view(" -+().").find(c) == std::string_view::npos)
      return false;
  }
  return digitos >= kMinDigitosTelefono;
}
