#pragma once
// The program's presence on the PC's desktop, where the system has one: an
// icon in the notification area with its menu, short notices, and a word to
// the user when start-up fails and nobody reads the log.
#include <filesystem>
#include <functional>
#include <string>

namespace plataforma {

// What the tray menu does. Each action runs on the tray's own thread and
// must return soon (start a thread for anything long).
struct Bandeja {
  std::string consejo;             // the tooltip: the shop's address on the LAN
  std::function<void()> abrir;     // "Abrir Brevion"
  std::function<void()> conectar;  // "Conectar un celular"
  std::function<void()> copiar;    // "Hacer copia ahora"
  std::function<void()> carpeta;   // "Abrir carpeta de datos"
  std::function<void()> salir;     // "Salir"
};

// Puts the icon in the notification area and returns; nothing where there is
// no such area.
void mostrarBandeja(Bandeja b);
// A short notice beside the icon (a copy made or failed).
void avisarEnBandeja(const std::string& titulo, const std::string& texto);
// Takes the icon away before the process ends.
void quitarBandeja();

// Shows, in a window of the system's own, why the program could not start
// and what to do, when standard error leads nowhere (started by a double
// click or at log-on). Returns once the user has closed it.
void avisarFalloArranque(const std::string& texto);

// Opens the folder in the system's file browser; failures are ignored.
void abrirCarpeta(const std::filesystem::path& carpeta);

}  // namespace plataforma
