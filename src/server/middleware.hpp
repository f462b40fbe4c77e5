#pragma once
// Pieces every request passes through: the log line's duration form and redirects.
#include <chrono>
#include <string>

#include "server/peticion.hpp"

namespace server {

// Durations as the log prints them: 0s, 12ms, 1.5s, 2m5.001s (rounded to the millisecond).
std::string duracionGo(std::chrono::nanoseconds d);

// A redirect with the short HTML note that browsers show when they don't follow it.
void redirigir(Response& res, int status, const std::string& destino);

// A download is a GET, which the gate lets through from any origin: a page of
// another site that sends the browser to one is told apart by the fetch
// metadata the browser adds (absent from older browsers and from tools).
bool descargaDeOtroSitio(const Peticion& p);

}  // namespace server
