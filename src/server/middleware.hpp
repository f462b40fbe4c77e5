#pragma once
// Pieces every request passes through: the log line's duration form and redirects.
#include <chrono>
#include <string>
#include <string_view>

#include "server/peticion.hpp"

namespace server {

// Durations as the log prints them: 0s, 12ms, 1.5s, 2m5.001s (rounded to the millisecond).
std::string duracionRegistro(std::chrono::nanoseconds d);

// A decoded path made fit for a Location header: every byte but letters,
// digits, "/" and "-._~!$&'()*+,;=:@" percent-encoded, so that "?", "#",
// backslash and bytes beyond ASCII stay characters of the path.
std::string codificarRuta(std::string_view ruta);
// A query as the client sent it ("?..."), with anything that is not printable
// ASCII, and the backslash, percent-encoded; its own escapes are kept.
std::string codificarConsulta(std::string_view consulta);

// A redirect with the short HTML note that browsers show when they don't follow it.
void redirigir(Response& res, int status, const std::string& destino);

// A download is a GET, which the gate lets through from any origin: a page of
// another site that sends the browser to one is told apart by the fetch
// metadata the browser adds (absent from older browsers and from tools).
bool descargaDeOtroSitio(const Peticion& p);

}  // namespace server
