/*
 * Measures free disk space and keeps a running total of bytes promised to unfinished writes.
 * Promises grow through tomar, which checks with cabe before raising apartados_; escritos and
 * soltar lower it again. mu_ guards that shared total, and an Espacio must outlive its Apartados,
 * which point back to it.
 */
#include "db/reserva.hpp"

#include <algorithm>
#include <system_error>

namespace db {

std::uintmax_t reservaPara(std::uintmax_t capacidad) {
  constexpr std::uintmax_t kMinima = std::uintmax_t{512} << 20;
  // A 600 MiB disk keeps 300 MiB (the half cap), 4 GiB keeps 512 MiB, 100 GiB keeps 5 GiB.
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
  // Comparing first keeps the unsigned subtraction from wrapping when less than the reserve is
  // free.
  return s.available >= guardar && s.available - guardar >= bytes;
}

}  // namespace db

namespace db {

bool Espacio::tomar(std::uintmax_t bytes) {
  std::lock_guard l(mu_);
  // Bytes set aside are not on the disk yet: they count as taken.
  if (!cabe(carpeta_, apartados_ + bytes, reserva_)) return false;
  apartados_ += bytes;
  return true;
}

std::optional<Espacio::Apartado> Espacio::apartar(std::uintmax_t bytes) {
  if (!tomar(bytes)) return std::nullopt;
  return Apartado(this, bytes);
}

bool Espacio::Apartado::ampliar(std::uintmax_t mas) {
  if (!espacio_ || !espacio_->tomar(mas)) return false;
  bytes_ += mas;
  return true;
}

void Espacio::Apartado::escritos(std::uintmax_t n) {
  if (!espacio_) return;
  std::lock_guard l(espacio_->mu_);
  // Capped, since a larger n would wrap both unsigned counters.
  n = std::min(n, bytes_);
  bytes_ -= n;
  espacio_->apartados_ -= n;
}

void Espacio::Apartado::soltar() {
  if (!espacio_) return;
  std::lock_guard l(espacio_->mu_);
  espacio_->apartados_ -= bytes_;
  // A null espacio_ makes a second call, such as the destructor's, do nothing.
  espacio_ = nullptr;
  bytes_ = 0;
}

Espacio::Apartado& Espacio::Apartado::operator=(Apartado&& o) noexcept {
  if (this != &o) {
    // Gives back the old bytes first; overwritten, they would stay counted in apartados_.
    soltar();
    espacio_ = std::exchange(o.espacio_, nullptr);
    bytes_ = std::exchange(o.bytes_, 0);
  }
  return *this;
}

}  // namespace db
