#pragma once
// Free space kept on the data folder's disk so that the database can always
// go on writing: uploads and copies that would eat into it are refused.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <utility>

namespace db {

// max(512 MiB, 5 % of the disk), but never more than half the disk, so a
// small disk still takes small files.
std::uintmax_t reservaPara(std::uintmax_t capacidad);

// Whether `bytes` more fit on the disk of `carpeta` and still leave the
// reserve free (`reserva`, or the one for that disk when absent). A disk
// whose space cannot be read does not refuse: the write itself will tell.
bool cabe(const std::filesystem::path& carpeta, std::uintmax_t bytes,
          std::optional<std::uintmax_t> reserva = std::nullopt);

}  // namespace db

namespace db {

// The free space of one disk shared by writes that run at once: each write
// sets aside the bytes it may still write before writing them, so that two
// uploads that each fit alone can never together eat into the reserve.
class Espacio {
 public:
  Espacio(std::filesystem::path carpeta, std::optional<std::uintmax_t> reserva)
      : carpeta_(std::move(carpeta)), reserva_(reserva) {}
  Espacio(const Espacio&) = delete;
  Espacio& operator=(const Espacio&) = delete;

  // Bytes set aside by one write and not yet written, given back when it ends.
  class Apartado {
   public:
    Apartado() = default;
    Apartado(Apartado&& o) noexcept
        : espacio_(std::exchange(o.espacio_, nullptr)), bytes_(std::exchange(o.bytes_, 0)) {}
    Apartado& operator=(Apartado&& o) noexcept;
    ~Apartado() { soltar(); }
    // More bytes for the same write; false, changing nothing, when they do not fit.
    bool ampliar(std::uintmax_t mas);
    // `n` of the bytes set aside are now on the disk, where the free space
    // already shows them.
    void escritos(std::uintmax_t n);
    std::uintmax_t bytes() const { return bytes_; }

   private:
    friend class Espacio;
    Apartado(Espacio* e, std::uintmax_t b) : espacio_(e), bytes_(b) {}
    void soltar();
    Espacio* espacio_ = nullptr;
    std::uintmax_t bytes_ = 0;
  };

  // `bytes` set aside, or nothing when they and every other write's would
  // leave less than the reserve free.
  std::optional<Apartado> apartar(std::uintmax_t bytes);

  const std::filesystem::path& carpeta() const { return carpeta_; }

 private:
  bool tomar(std::uintmax_t bytes);

  std::filesystem::path carpeta_;
  std::optional<std::uintmax_t> reserva_;
  std::mutex mu_;
  std::uintmax_t apartados_ = 0;
};

}  // namespace db
