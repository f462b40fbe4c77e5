#pragma once
// Free space kept on the data folder's disk so that the database can always
// go on writing: uploads and copies that would eat into it are refused.
#include <cstdint>
#include <filesystem>
#include <optional>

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
