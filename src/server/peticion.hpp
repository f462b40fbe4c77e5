#pragma once
// What a handler gets for one request: the parsed request, its path values and
// a bounded way to read its body (uploads stream; nothing is held whole).
#include <httplib.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "server/acceso.hpp"
#include "server/router.hpp"

namespace server {

using Response = httplib::Response;

// How reading a body ended.
enum class Lectura {
  Ok,        // the whole body went to the receiver
  Excedido,  // more than the limit: the receiver saw at most the limit, the rest was discarded
  Cortado,   // the client went away or stalled mid-body
  Rechazado  // the receiver refused a chunk (disk full); the rest was discarded
};

class Peticion {
 public:
  Peticion(const httplib::Request& http, const httplib::ContentReader* lector, Parametros params,
           bool aceptaGzip = false)
      : http_(http), lector_(lector), params_(std::move(params)), aceptaGzip_(aceptaGzip) {}

  const httplib::Request& http() const { return http_; }
  // Who sends it, as the gate judged it.
  Credencial quien;
  // Whether the client takes gzip; the header itself is gone by the time a
  // handler runs, so that the library never compresses on its own.
  bool aceptaGzip() const { return aceptaGzip_; }
  // A path value such as {id}; empty when the route has none of that name.
  std::string parametro(std::string_view nombre) const;
  // A query value (first of that name), empty when absent.
  std::string consulta(const std::string& nombre) const { return http_.get_param_value(nombre); }
  std::string cabecera(const std::string& nombre) const { return http_.get_header_value(nombre); }

  // Streams the body to `recibir`, at most `limite` bytes of it. Can be called once.
  Lectura leerCuerpo(size_t limite, const std::function<bool(const char*, size_t)>& recibir);
  // Reads the body into memory, at most `limite` bytes; `excedido` tells
  // whether more followed.
  Lectura leerCuerpo(size_t limite, std::string& destino);

  // Reads and discards what is left of the body when it is short, so that
  // the connection can carry the next request. A long or unbounded rest is
  // left unread: the connection must then close (`sinTerminar`).
  void descartarResto();

  // Whether the body was left unread, cut short or broke off: the bytes that
  // follow on the connection are not a request.
  bool sinTerminar() const { return sinTerminar_; }

 private:
  const httplib::Request& http_;
  const httplib::ContentReader* lector_;
  Parametros params_;
  bool aceptaGzip_ = false;
  bool leido_ = false;
  bool sinTerminar_ = false;
};

}  // namespace server
