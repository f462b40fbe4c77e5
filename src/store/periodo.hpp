#pragma once
// Calendar dates as the period filters use them: YYYY-MM-DD text, compared
// with the date part of the 'YYYY-MM-DD HH:MM:SS' columns.
#include <chrono>
#include <string>
#include <string_view>

namespace store {

// True for exactly YYYY-MM-DD naming a day that exists (leap years included).
bool fechaValida(std::string_view s);

// The day after a valid date, so that "date part <= hasta" becomes the
// index-friendly "creado_en < diaSiguiente(hasta)".
std::string diaSiguiente(std::string_view fecha);

// A day as YYYY-MM-DD.
std::string textoFecha(std::chrono::year_month_day d);

}  // namespace store
