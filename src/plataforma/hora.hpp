#pragma once
// Local calendar time, for names and dates that people read.
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace plataforma {

// The instant broken down in the system's local time zone (a zeroed date when
// the system cannot convert it).
std::tm tmLocal(std::time_t t);

// The instant in local time, formatted with strftime's `formato`.
std::string horaLocal(std::time_t t, const char* formato);

// "YYYY-MM-DD HH:MM:SS" read as local time; nothing when the text is not a
// valid date and time of that exact form.
std::optional<std::time_t> leerHoraLocal(std::string_view texto);

}  // namespace plataforma
