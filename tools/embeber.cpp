// Build tool: writes a C++ source holding files as byte arrays, so the program
// serves its web client and templates without reading files at run time.
// Arguments: OUTPUT then entries "set:name=path[,path...]" (several paths are joined).
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Entrada {
  std::string conjunto, nombre, datos;
};

bool leer(const std::string& ruta, std::string& destino) {
  std::ifstream f(ruta, std::ios::binary);
  if (!f) return false;
  std::ostringstream ss;
  ss << f.rdbuf();
  destino += ss.str();
  return true;
}

void escribirBytes(std::ostream& out, const std::string& datos) {
  for (size_t i = 0; i < datos.size(); ++i) {
    out << static_cast<int>(static_cast<unsigned char>(datos[i])) << ',';
    if (i % 40 == 39) out << '\n';
  }
  out << "0";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::vector<Entrada> entradas;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    auto dos = arg.find(':'), igual = arg.find('=');
    if (dos == std::string::npos || igual == std::string::npos) return 2;
    Entrada e{arg.substr(0, dos), arg.substr(dos + 1, igual - dos - 1), ""};
    std::stringstream rutas(arg.substr(igual + 1));
    for (std::string ruta; std::getline(rutas, ruta, ',');) {
      if (!leer(ruta, e.datos)) {
        std::cerr << "embeber: no se pudo leer " << ruta << "\n";
        return 1;
      }
    }
    entradas.push_back(std::move(e));
  }
  std::ofstream out(argv[1], std::ios::binary);
  out << "#include <iterator>\n#include \"app/embebidos.hpp\"\n\nnamespace {\n";
  for (size_t i = 0; i < entradas.size(); ++i) {
    out << "const unsigned char d" << i << "[] = {";
    escribirBytes(out, entradas[i].datos);
    out << "};\n";
  }
  for (std::string conjunto : {"web", "plantillas"}) {
    out << "const embebidos::Archivo " << conjunto << "_[] = {\n";
    for (size_t i = 0; i < entradas.size(); ++i) {
      if (entradas[i].conjunto != conjunto) continue;
      out << "  {\"" << entradas[i].nombre << "\", {reinterpret_cast<const char*>(d" << i << "), "
          << entradas[i].datos.size() << "}},\n";
    }
    out << "  {\"\", {}}};\n";
  }
  out << "}  // namespace\n\nnamespace embebidos {\n"
         "std::span<const Archivo> web() { return {web_, std::size(web_) - 1}; }\n"
         "std::span<const Archivo> plantillas() { return {plantillas_, std::size(plantillas_) - "
         "1}; "
         "}\n}  // namespace embebidos\n";
  return out ? 0 : 1;
}
