#pragma once
// Copies of the database in the backup folder: on a timer and on request,
// kept by generations (see sobrantes), with the photos they name beside them
// (copias/adjuntos).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "db/db.hpp"
#include "error.hpp"
#include "json/campos.hpp"

namespace copias {

// One file of the backup folder.
struct Copia {
  std::string Nombre;
  std::string Fecha;  // local YYYY-MM-DD HH:MM:SS, empty when unknown
  int64_t Tamano = 0;

  static constexpr const char* tipo = "Copia";
  static constexpr auto campos =
      std::make_tuple(json::campo("nombre", &Copia::Nombre), json::campo("fecha", &Copia::Fecha),
                      json::campo("tamano", &Copia::Tamano));
};

// How often each device may ask for a heavy job (a copy, a download, a
// restore): at most `maximo` in any `ventana`, so a loop of requests from one
// phone cannot keep the database busy, and never keeps another device out.
class Ritmo {
 public:
  Ritmo(int maximo, std::chrono::steady_clock::duration ventana)
      : maximo_(maximo), ventana_(ventana) {}
  // Counts one job of `equipo` now and answers nothing; when its window is
  // full, counts nothing and answers how long until the next may go.
  std::optional<std::chrono::seconds> tomar(const std::string& equipo);

 private:
  std::mutex mu_;
  int maximo_;
  std::chrono::steady_clock::duration ventana_;
  std::map<std::string, std::deque<std::chrono::steady_clock::time_point>> hechas_;
};

class Gestor {
 public:
  // `reserva`: the free space to keep on the disk (absent: db::reservaPara).
  Gestor(std::string dir, db::DB& base, int max,
         std::optional<std::uintmax_t> reserva = std::nullopt);
  // Closes (see cerrar).
  ~Gestor();
  Gestor(const Gestor&) = delete;
  Gestor& operator=(const Gestor&) = delete;

  // One copy now, named taller-YYYYMMDD-HHMMSS.db after the local time. The
  // copy is written under a temporary name and renamed when complete, so the
  // folder never holds a partial .db; a copy whose name is taken fails.
  // A non-empty `etiqueta` goes after the time ("taller-…-antes.db"), so a
  // copy made for a purpose never takes the name of the second's plain copy.
  // After cerrar it fails at once.
  Resultado<Copia> Hacer(std::string_view etiqueta = {});
  // Stops the timer, waits for every copy in progress (the timer's or one
  // asked for over HTTP) and refuses later ones: after it returns, nothing
  // of the manager touches the database. Safe to call more than once.
  void cerrar();
  // Whether a copy of the database as large as it is now leaves the reserve
  // free on the backup folder's disk; Hacer refuses otherwise.
  bool cabeOtra() const;
  // Every .db file of the folder, greatest name (newest) first; a missing
  // folder is an empty list.
  Resultado<std::vector<Copia>> Listar() const;
  // Removes the copies that `sobrantes` lets go.
  void Limpiar();
  // Copies at once when the newest copy is older than half the interval (or
  // there is none), then once every interval. Nothing for an interval of 0 or less.
  void Programar(std::chrono::nanoseconds intervalo);

  const std::string& dir() const { return dir_; }

  // A second folder (a USB drive, a synced cloud folder) that every copy is
  // also written to, with the key file beside it; empty turns it off. A
  // folder that is missing or fails is reported, never fatal to the copy.
  void ponerCarpetaExtra(std::string carpeta);
  struct EstadoExtra {
    std::string Carpeta;
    std::string Error;   // why the last copy did not reach it; empty when it did
    std::string Ultima;  // name of the last copy that reached it
  };
  EstadoExtra estadoExtra() const;

 private:
  void borrarTemporalesHuerfanos();
  // Copies the new backup, its photos and the key file to the second folder.
  void copiarAExtra(const std::filesystem::path& copia);
  // The photos a copy names, into this folder's attachments copy.
  void guardarAdjuntosDe(const std::filesystem::path& copia);
  void quitarSobrantes(const std::filesystem::path& carpeta);
  // The running program's attachments, and their copy beside the backups.
  std::filesystem::path carpetaAdjuntos() const;
  std::filesystem::path adjuntosDeCopias() const;
  void cicloProgramado(std::chrono::nanoseconds intervalo);

  std::string dir_;
  db::DB& base_;
  int max_;
  std::optional<std::uintmax_t> reserva_;

  std::mutex mu_;
  std::condition_variable cv_;
  bool parar_ = false;
  bool cerrado_ = false;               // cerrar ran: no new copy
  int copiando_ = 0;                   // copies running in Hacer
  std::set<std::string> escribiendo_;  // temporary files of copies in progress
  // Held while photos are copied for a copy until it takes its name, and
  // while copies and photos are pruned: a pruning never misses a copy that
  // names a photo it would remove. Taken before mu_.
  std::mutex muAdjuntos_;
  mutable std::mutex muExtra_;  // the second folder's setting and state
  EstadoExtra extra_;
  std::thread hilo_;
};

// The label of a copy asked for from the app.
inline constexpr std::string_view kEtiquetaManual = "manual";
// Copies of one purpose (a label) kept, newest first.
inline constexpr int kCopiasAparte = 10;
// How far back one copy a week and one a month are kept.
inline constexpr int kSemanasGuardadas = 8;
inline constexpr int kMesesGuardados = 12;

// Which copies of a folder go, by name (taller-YYYYMMDD-HHMMSS[-label].db).
// The timer's copies are kept by generations: the newest `diarias`, the
// newest of each of the last `diarias` days, of each of the last weeks and
// of each of the last months. Labelled copies (asked for, made before a
// restore) are counted apart, so that no number of them pushes a daily copy
// out. Names of any other shape are never touched.
std::vector<std::string> sobrantes(std::vector<std::string> nombres, int diarias);

// Whether a backup folder's file is one of our copies (taller-YYYYMMDD-HHMMSS[-label].db).
bool esNombreDeCopia(std::string_view nombre);

// Whether a local YYYY-MM-DD HH:MM:SS lies more than `lapso` in the past; an
// unreadable date counts as old.
bool vieja(std::string_view fecha, std::chrono::nanoseconds lapso);

}  // namespace copias
