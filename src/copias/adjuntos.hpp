#pragma once
// The photos and videos of the copies: a backup folder keeps one folder
// `adjuntos` beside its copies, where each attachment file is written once,
// since a stored attachment never changes. A copy names its attachments in
// its own rows, so what a folder's copies need is read from those copies, and
// a file that no kept copy (nor the running database) names can go.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/db.hpp"
#include "error.hpp"

namespace copias {

// The attachments' folder inside a backup folder.
inline constexpr std::string_view kAdjuntosDeCopias = "adjuntos";

// Calls `cada` with the name of every attachment a database file's rows name.
// The file is read-only and nothing of its schema runs.
Resultado<void> adjuntosDeCopia(const std::filesystem::path& copia,
                                const std::function<void(std::string)>& cada);

struct Guardados {
  int copiados = 0;
  int yaEstaban = 0;
  int perdidos = 0;  // named by the copy, found in none of the origins
};

// Copies into `destino` every attachment that `copia` names and `destino`
// lacks, from the first of `origenes` that has it. A file already there is
// never written again; a new one is written under a temporary name and
// renamed whole, so the folder never holds half a photo under its name.
// `cabe(bytes)` says whether a file of that size may still be written.
Resultado<Guardados> guardarAdjuntos(const std::filesystem::path& copia,
                                     const std::vector<std::filesystem::path>& origenes,
                                     const std::filesystem::path& destino,
                                     const std::function<bool(std::uintmax_t)>& cabe);

// Removes from the attachments' folder of `carpetaCopias` each file that no
// copy of ours in that folder names, nor the running database `vivo`, and the
// leftovers of a copy cut short. When any of them cannot be read nothing is
// removed. Answers how many files went.
Resultado<int> podarAdjuntos(const std::filesystem::path& carpetaCopias, db::DB& vivo);

// Copies a file under a temporary name beside `destino`, waits until it is
// on the disk and renames it: a removed drive or a power cut never leaves a
// short file under the final name.
Resultado<void> copiarSeguro(const std::filesystem::path& origen,
                             const std::filesystem::path& destino);

}  // namespace copias
