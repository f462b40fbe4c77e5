/*
 * Turns the argument list into an Opciones record, or into a message and a reason to stop. One
 * table of names and kinds serves both the usage text and the parse loop, which splits each
 * argument into name and value, looks the name up and lets asignar convert and store the text.
 * Values stored before a bad argument stay in the result, so fin has to be checked before opciones
 * is used. A repeated option keeps its last value.
 */
#include "app/opciones.hpp"

#include <charconv>
#include <functional>
#include <optional>

#include <fmt/format.h>

namespace app {
namespace {

enum class Tipo { Entero, Texto, Booleano };

// porDefecto is only text for the usage; the defaults in force are the member initializers of
// Opciones, so the two have to be changed together.
struct Definicion {
  const char* nombre;
  Tipo tipo;
  const char* ayuda;
  const char* porDefecto;  // as printed; empty prints nothing
};

// Listed by name, the order in which the usage text prints them.
constexpr Definicion kDefiniciones[] = {
    {"abrir", Tipo::Booleano, "abrir el navegador al iniciar", "true"},
    {"backup-horas", Tipo::Entero, "cada cuántas horas respaldar (0 desactiva)", "24"},
    {"backup-max", Tipo::Entero, "cuántas copias de seguridad conservar", "14"},
    {"data", Tipo::Texto, "carpeta de datos (por defecto: junto al ejecutable)", ""},
    {"port", Tipo::Entero, "puerto del servidor", "8080"},
    {"restaurar", Tipo::Texto,
     "restaurar esta copia (descargada o de la carpeta backups) en la carpeta de datos y salir",
     ""},
    {"taller", Tipo::Texto, "nombre del taller", "\"Mi Taller\""},
};

const Definicion* buscar(std::string_view nombre) {
  for (const auto& d : kDefiniciones)
    if (nombre == d.nombre) return &d;
  return nullptr;
}

// The whole text must be a number: for "24h" from_chars stops at the "h", short of the end, and
// nothing is returned, as for an empty text or a value beyond 64 bits. It takes no leading plus,
// hence the removal first.
std::optional<int64_t> entero(std::string_view s) {
  std::string_view sinSigno = s;
  if (!sinSigno.empty() && sinSigno.front() == '+') sinSigno.remove_prefix(1);
  int64_t v = 0;
  auto [p, ec] = std::from_chars(sinSigno.data(), sinSigno.data() + sinSigno.size(), v);
  if (sinSigno.empty() || ec != std::errc() || p != sinSigno.data() + sinSigno.size())
    return std::nullopt;
  return v;
}

std::optional<bool> booleano(std::string_view s) {
  for (auto t : {"1", "t", "T", "TRUE", "true", "True"})
    if (s == t) return true;
  for (auto f : {"0", "f", "F", "FALSE", "false", "False"})
    if (s == f) return false;
  return std::nullopt;
}

// Stores a value; false when it does not parse.
bool asignar(Opciones& o, std::string_view nombre, std::string_view valor) {
  if (nombre == "taller")
    o.taller = valor;
  else if (nombre == "data")
    o.data = valor;
  else if (nombre == "restaurar")
    o.restaurar = valor;
  else if (nombre == "abrir") {
    auto b = booleano(valor);
    if (!b) return false;
    o.abrir = *b;
  } else {
    // Names not tested above are read as integers, and the last of them falls through to
    // copiasMax, so a new option needs a case here as well as a table row.
    auto n = entero(valor);
    if (!n) return false;
    (nombre == "port" ? o.port : nombre == "backup-horas" ? o.horasEntreCopias : o.copiasMax) = *n;
  }
  return true;
}

}  // namespace

std::string textoUso(const std::string& programa) {
  std::string out = fmt::format("Usage of {}:\n", programa);
  for (const auto& d : kDefiniciones) {
    const char* tipo = d.tipo == Tipo::Entero ? " int" : d.tipo == Tipo::Texto ? " string" : "";
    out += fmt::format("  -{}{}\n    \t{}", d.nombre, tipo, d.ayuda);
    if (*d.porDefecto) out += fmt::format(" (default {})", d.porDefecto);
    out += "\n";
  }
  return out;
}

ResultadoOpciones leerOpciones(const std::string& programa, const std::vector<std::string>& args) {
  ResultadoOpciones r;
  auto error = [&](std::string m) {
    r.fin = ResultadoOpciones::Fin::Error;
    r.mensaje = m + "\n" + textoUso(programa);
    return r;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view a = args[i];
    if (a.size() < 2 || a[0] != '-') break;  // the first non-option ends the options
    std::string_view nombre = a.substr(a[1] == '-' ? 2 : 1);
    if (nombre.empty()) break;  // "--" ends the options
    if (nombre[0] == '-' || nombre[0] == '=') return error(fmt::format("bad flag syntax: {}", a));
    std::optional<std::string_view> valor;
    if (auto igual = nombre.find('='); igual != std::string_view::npos) {
      valor = nombre.substr(igual + 1);
      nombre = nombre.substr(0, igual);
    }
    if (nombre == "h" || nombre == "help") {
      r.fin = ResultadoOpciones::Fin::Ayuda;
      r.mensaje = textoUso(programa);
      return r;
    }
    const Definicion* d = buscar(nombre);
    if (!d) return error(fmt::format("flag provided but not defined: -{}", nombre));
    // A boolean never takes the next argument: in "-abrir false" the option becomes true and
    // "false" ends the options.
    if (!valor && d->tipo == Tipo::Booleano) valor = "true";
    // Only an absent value consumes the next argument, even one with a dash: "-data -port" stores
    // "-port", while "-data=" stores an empty text.
    if (!valor) {
      if (i + 1 >= args.size()) return error(fmt::format("flag needs an argument: -{}", nombre));
      valor = args[++i];
    }
    if (!asignar(r.opciones, nombre, *valor))
      return error(fmt::format("invalid value \"{}\" for flag -{}: parse error", *valor, nombre));
  }
  return r;
}

}  // namespace app
