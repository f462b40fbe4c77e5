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

}  // namespace server
