#include "db/reserva.hpp"

#include <algorithm>
#include <system_error>

namespace db {

std::uintmax_t reservaPara(std::uintmax_t capacidad) {
  constexpr std::uintmax_t kMinima = std::uintmax_t{512} << 20;
  return std::min(std::max(kMinima, capacidad / 20), capacidad / 2);
}

bool cabe(const std::filesystem::path& carpeta, std::uintmax_t bytes,
          std::optional<std::uintmax_t> reserva) {
  std::error_code ec;
  // A folder not made yet lies on the disk of its nearest existing parent.
  auto donde = carpeta;
  while (!std::filesystem::exists(donde, ec) && donde.has_relative_path())
    donde = donde.parent_path();
  auto s = std::filesystem::space(donde, ec);
  if (ec || s.available == static_cast<std::uintmax_t>(-1)) return true;
  auto guardar = reserva.value_or(reservaPara(s.capacity));
  return s.available >= guardar && s.available - guardar >= bytes;
}

}  // namespace db
