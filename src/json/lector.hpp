#pragma once
// The strict JSON reader: decodes the first JSON value of a request body into a
// record, refusing keys the record does not have. Its error texts are the ones
// clients already show: "json: unknown field \"x\"", "unexpected EOF", "json:
// cannot unmarshal string into Go struct field Orden.costo of type float64"...
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "error.hpp"
#include "json/campos.hpp"
#include "texto.hpp"

namespace json {

namespace detalle {

// The text of the first value (without the white space before it), checked
// against the JSON grammar; or the error for a body that has none. `truncado`
// says that more bytes followed the text and were not read.
Resultado<std::string_view> primerValor(std::string_view texto, bool truncado);

std::string nombreRegistro(const char* paquete, const char* tipo);
// A text in double quotes as the error texts quote it: printable runes as
// they are, the rest escaped.
std::string citarTexto(std::string_view s);
// Whether a number literal whose conversion was out of range is too large
// rather than too close to zero.
bool desborda(std::string_view literal);
// What a JSON value is called in a type error, by its first byte.
std::string_view clase(char primero);

// Walks a value already checked by primerValor.
class Cursor {
 public:
  explicit Cursor(std::string_view texto) : t_(texto) {}
  char mirar();               // next byte after white space
  std::string cadena();       // a string literal, unescaped
  std::string_view numero();  // a number literal as written
  bool booleano();            // true or false
  std::string_view saltar();  // any value, returned as written
  void abrir() {
    mirar();
    ++i_;
  }
  bool hayMas(char cierre);  // before each element: false once `cierre` is consumed
  std::string clave();       // an object key and its colon

 private:
  std::string_view t_;
  std::size_t i_ = 0;
};

// Decoding keeps the first error and goes on with the rest; a type error
// names the innermost record and the path of keys that led to it.
class Contexto {
 public:
  struct Marca {
    const char* estructura;
    std::size_t largo;
  };
  Marca entrar(const char* estructura, const char* clave);
  void salir(Marca m);
  void fallar(std::string texto);
  void tipoErroneo(std::string_view valor, const std::string& tipo);
  std::optional<Error> error;

 private:
  const char* estructura_ = nullptr;
  std::vector<const char*> ruta_;
};

// A field's type as the error texts name it ("float64", "string", ...).
template <class T>
std::string nombreDelTipo() {
  if constexpr (std::is_same_v<T, bool>) {
    return "bool";
  } else if constexpr (std::is_integral_v<T>) {
    return (std::is_signed_v<T> ? "int" : "uint") + std::to_string(sizeof(T) * 8);
  } else if constexpr (std::is_floating_point_v<T>) {
    return sizeof(T) == 4 ? "float32" : "float64";
  } else if constexpr (std::is_same_v<T, std::string>) {
    return "string";
  } else if constexpr (std::is_same_v<T, Crudo>) {
    return "json.RawMessage";
  } else if constexpr (esOptional<T>) {
    return nombreDelTipo<typename T::value_type>();
  } else if constexpr (esVector<T>) {
    return "[]" + nombreDelTipo<typename T::value_type>();
  } else if constexpr (esMapa<T>) {
    return "map[string]" + nombreDelTipo<typename T::mapped_type>();
  } else if constexpr (requires { T::paquete; }) {
    return nombreRegistro(T::paquete, T::tipo);
  } else {
    return nombreRegistro("models", T::tipo);
  }
}

template <class T>
void leerValor(Cursor& c, Contexto& x, T& v);

template <class T>
void rechazar(Cursor& c, Contexto& x, char primero) {
  x.tipoErroneo(clase(primero), nombreDelTipo<T>());
  c.saltar();
}

template <class T>
void leerNumero(Cursor& c, Contexto& x, T& v) {
  auto s = c.numero();
  T n{};
  auto [fin, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if constexpr (std::is_floating_point_v<T>) {
    // Underflow reads as zero; only overflow is an error.
    if (ec == std::errc::result_out_of_range && !desborda(s)) {
      v = s.starts_with('-') ? -T{} : T{};
      return;
    }
  }
  if (ec != std::errc{} || fin != s.data() + s.size()) {
    x.tipoErroneo("number " + std::string(s), nombreDelTipo<T>());
    return;
  }
  v = n;
}

template <Registro R, class F>
bool conCampo(R& r, std::string_view clave, F&& f) {
  bool hecho = false;
  auto probar = [&](bool exacto, const auto& campo) {
    if (hecho || !(exacto ? clave == campo.clave : igualSinMayusculas(clave, campo.clave))) return;
    hecho = true;
    f(r.*(campo.miembro), campo.clave);
  };
  // An exact match wins over one that differs only in letter case.
  std::apply([&](const auto&... cs) { (probar(true, cs), ...); }, R::campos);
  std::apply([&](const auto&... cs) { (probar(false, cs), ...); }, R::campos);
  return hecho;
}

template <Registro R>
void leerRegistro(Cursor& c, Contexto& x, R& r) {
  c.abrir();
  while (c.hayMas('}')) {
    auto clave = c.clave();
    bool conocido = conCampo(r, clave, [&](auto& miembro, const char* nombre) {
      auto marca = x.entrar(R::tipo, nombre);
      leerValor(c, x, miembro);
      x.salir(marca);
    });
    if (!conocido) {
      x.fallar("json: unknown field " + citarTexto(clave));
      c.saltar();
    }
  }
}

// A value other than null, whose first byte is `p`.
template <class T>
void leerNoNulo(Cursor& c, Contexto& x, T& v, char p) {
  if constexpr (esOptional<T>) {
    if (!v) v.emplace();
    leerValor(c, x, *v);
  } else if constexpr (std::is_same_v<T, bool>) {
    if (p == 't' || p == 'f') return void(v = c.booleano());
    rechazar<T>(c, x, p);
  } else if constexpr (std::is_arithmetic_v<T>) {
    if (p == '-' || (p >= '0' && p <= '9')) return leerNumero(c, x, v);
    rechazar<T>(c, x, p);
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (p == '"') return void(v = c.cadena());
    rechazar<T>(c, x, p);
  } else if constexpr (esVector<T>) {
    if (p != '[') return rechazar<T>(c, x, p);
    c.abrir();
    std::size_t n = 0;
    for (; c.hayMas(']'); ++n) {
      if (n == v.size()) v.emplace_back();
      leerValor(c, x, v[n]);
    }
    v.resize(n);
  } else if constexpr (esMapa<T>) {
    if (p != '{') return rechazar<T>(c, x, p);
    c.abrir();
    while (c.hayMas('}')) {
      auto clave = c.clave();
      typename T::mapped_type valor{};
      leerValor(c, x, valor);
      v.insert_or_assign(std::move(clave), std::move(valor));
    }
  } else if constexpr (Registro<T>) {
    if (p != '{') return rechazar<T>(c, x, p);
    leerRegistro(c, x, v);
  } else {
    static_assert(sizeof(T) == 0, "tipo sin forma JSON");
  }
}

template <class T>
void leerValor(Cursor& c, Contexto& x, T& v) {
  char p = c.mirar();
  if constexpr (std::is_same_v<T, Crudo>) {
    v.texto = c.saltar();
  } else if (p == 'n') {
    c.saltar();
    // null empties what can be empty and leaves the rest unchanged.
    if constexpr (esOptional<T> || esVector<T> || esMapa<T>) v = T{};
  } else {
    leerNoNulo(c, x, v, p);
  }
}

}  // namespace detalle

// The most of a JSON body the HTTP layer reads (1 MiB).
constexpr std::size_t kLimiteCuerpo = 1 << 20;

// Reads the first JSON value of `prefijo` into `destino`. `truncado` says the
// body went on past the prefix (the HTTP layer reads at most kLimiteCuerpo
// bytes): a value that needs those bytes fails with the oversized-body text.
template <class T>
Resultado<void> leerCuerpo(std::string_view prefijo, bool truncado, T& destino) {
  auto valor = detalle::primerValor(prefijo, truncado);
  if (!valor) return fallo(valor.error());
  detalle::Cursor c(*valor);
  detalle::Contexto x;
  detalle::leerValor(c, x, destino);
  if (x.error) return fallo(*x.error);
  return {};
}

template <class T>
Resultado<void> leer(std::string_view cuerpo, T& destino) {
  return leerCuerpo(cuerpo, false, destino);
}

}  // namespace json
