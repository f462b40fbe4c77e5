#pragma once
// The process log: one line per event on standard error, prefixed with the
// local date and time as YYYY/MM/DD HH:MM:SS.
#include <string_view>

namespace app {

void registrar(std::string_view mensaje);

}  // namespace app
