#include "moneda.hpp"

#include <array>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "utf8.hpp"

namespace {

constexpr size_t kSimboloMax = 5;

struct Preset {
  std::string_view codigo;
  std::string_view simbolo;
  int64_t decimales;
  std::string_view miles, decimal;
  bool espacio;
};

// Keep in step with PRESETS_MONEDA in web/js/base.js.
constexpr std::array<Preset, 8> kPresets{{
    {"593", "$", 2, ",", ".", false},  // Ecuador: $80,000.00
    {"52", "$", 2, ",", ".", false},   // México
    {"57", "$", 0, ".", ",", true},    // Colombia: $ 80.000
    {"56", "$", 0, ".", ",", true},    // Chile
    {"54", "$", 2, ".", ",", true},    // Argentina: $ 80.000,50
    {"598", "$", 2, ".", ",", true},   // Uruguay
    {"591", "Bs", 2, ".", ",", true},  // Bolivia
    {"51", "S/", 2, ",", ".", true},   // Perú: S/ 80,000.00
}};

// The whole part's digits with the mark between groups of three.
std::string agrupar(std::string_view digitos, std::string_view marca) {
  std::string out;
  for (size_t i = 0; i < digitos.size(); ++i) {
    if (i > 0 && (digitos.size() - i) % 3 == 0) out += marca;
    out += digitos[i];
  }
  return out;
}

// "-", whole digits and fraction digits of a plain decimal text.
struct Partes {
  bool negativo = false;
  std::string entero, fraccion;
};

Partes partir(std::string t) {
  Partes p;
  if (!t.empty() && t.front() == '-') {
    p.negativo = true;
    t.erase(0, 1);
  }
  auto punto = t.find('.');
  p.entero = t.substr(0, punto);
  if (punto != std::string::npos) p.fraccion = t.substr(punto + 1);
  return p;
}

std::string unir(const Partes& p, const Moneda& m, std::string_view miles) {
  bool cero = p.entero.find_first_not_of('0') == std::string::npos &&
              p.fraccion.find_first_not_of('0') == std::string::npos;
  std::string out = p.negativo && !cero ? "-" : "";
  out += agrupar(p.entero, miles);
  if (!p.fraccion.empty()) out += m.decimal + p.fraccion;
  return out;
}

// Adds one unit in the last place of a text of digits.
void sumarUno(std::string& digitos) {
  for (size_t i = digitos.size(); i-- > 0;) {
    if (digitos[i] != '9') {
      ++digitos[i];
      return;
    }
    digitos[i] = '0';
  }
  digitos.insert(0, 1, '1');
}

// |v| rounded to `dec` decimals, an exact half away from zero. fmt rounds
// correctly but an exact half to even; a double is an exact half at `dec`
// decimals only when v * 2^(dec+1) is an odd integer (cents: x.125, x.375…,
// whole units: x.5), and only then is the text redone by hand.
std::string redondeado(double v, int dec) {
  double a = std::fabs(v);
  double escala = std::ldexp(a, dec + 1);
  if (escala < 9007199254740992.0 && escala == std::floor(escala) &&
      std::fmod(escala, 2.0) == 1.0) {
    auto p = partir(fmt::format("{:.{}f}", a, dec + 1));  // exact: the last digit is the 5
    std::string digitos = p.entero + p.fraccion.substr(0, static_cast<size_t>(dec));
    sumarUno(digitos);
    auto corte = digitos.size() - static_cast<size_t>(dec);
    return dec == 0 ? digitos : digitos.substr(0, corte) + "." + digitos.substr(corte);
  }
  return fmt::format("{:.{}f}", a, dec);
}

}  // namespace

Moneda monedaDePais(std::string_view codigo) {
  for (const auto& p : kPresets)
    if (p.codigo == codigo)
      return Moneda{std::string(p.simbolo), p.decimales, std::string(p.miles),
                    std::string(p.decimal), p.espacio};
  return Moneda{};
}

std::string problemaMoneda(const Moneda& m) {
  size_t letras = 0;
  for (size_t i = 0; i < m.simbolo.size(); ++letras) {
    int n = utf8::largoUtf8(m.simbolo, i);
    if (n == 0) return "el símbolo de moneda no es un texto válido";
    auto r = utf8::runaUtf8(m.simbolo, i, n);
    if (r < 0x20 || r == 0x7f || (r >= '0' && r <= '9'))
      return "el símbolo de moneda no lleva números ni caracteres de control";
    i += static_cast<size_t>(n);
  }
  if (letras > kSimboloMax) return "el símbolo de moneda tiene como máximo 5 caracteres";
  if (m.decimales != 0 && m.decimales != 2) return "los decimales de la moneda son 0 o 2";
  if (m.miles != "." && m.miles != "," && m.miles != " " && !m.miles.empty())
    return "el separador de miles es punto, coma, espacio o ninguno";
  if (m.decimal != "." && m.decimal != ",") return "el separador decimal es punto o coma";
  if (m.miles == m.decimal) return "el separador de miles y el decimal no pueden ser iguales";
  return {};
}

std::string textoMoneda(double v, const Moneda& m) {
  constexpr std::string_view kSinCorte = "\u00a0";
  std::string out = m.simbolo;
  if (m.espacio && !out.empty()) out += kSinCorte;
  if (std::isnan(v)) return out + "NaN";
  if (std::isinf(v)) return out + (v > 0 ? "+Inf" : "-Inf");
  auto p = partir(redondeado(v, static_cast<int>(m.decimales)));
  p.negativo = v < 0;
  return out + unir(p, m, m.miles == " " ? kSinCorte : std::string_view(m.miles));
}

std::string cifraMoneda(double v, const Moneda& m) {
  if (!std::isfinite(v)) return std::isnan(v) ? "NaN" : (v > 0 ? "+Inf" : "-Inf");
  // The shortest text that reads back as the same double, never an exponent
  // (a spreadsheet would not read one written with a decimal comma).
  auto t = fmt::format("{}", v);
  if (t.find_first_of("eE") != std::string::npos) {
    t = fmt::format("{:f}", v);
    if (t.find('.') != std::string::npos) {
      while (t.back() == '0') t.pop_back();
      if (t.back() == '.') t.pop_back();
    }
  }
  auto p = partir(t);
  if (p.fraccion.size() < static_cast<size_t>(m.decimales))
    p.fraccion.resize(static_cast<size_t>(m.decimales), '0');
  return unir(p, m, m.miles);
}
