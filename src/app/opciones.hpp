#pragma once
// Command-line options in the usual flag syntax: -name value, -name=value,
// --name value; a boolean alone is true and is switched off with -name=false.
#include <cstdint>
#include <string>
#include <vector>

#include "models/taller.hpp"

namespace app {

struct Opciones {
  int64_t port = 8080;
  std::string taller = models::kNombreTallerPorDefecto;
  std::string data;
  int64_t horasEntreCopias = 24;
  int64_t copiasMax = 14;
  bool abrir = true;
  std::string restaurar;  // a copy to restore instead of serving
};

struct ResultadoOpciones {
  enum class Fin { Seguir, Ayuda, Error } fin = Fin::Seguir;
  Opciones opciones;
  std::string mensaje;  // what to print on standard error before exiting (usage included)
};

// Parses the arguments after the program's name.
ResultadoOpciones leerOpciones(const std::string& programa, const std::vector<std::string>& args);

// Every option with its help text and default.
std::string textoUso(const std::string& programa);

}  // namespace app
