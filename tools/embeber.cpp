// Build tool: writes a C++ source holding files as byte arrays, so the program
// serves its web client and templates without reading files at run time.
// Arguments: OUTPUT then entries "set:name=path[,path...]" (several paths are
// joined), or "set:*=folder" for every file of a folder under its own name.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Entrada {
  std::string conjunto, nombre, datos, gzip;
};

bool leer(const std::string& ruta, std::string& destino) {
  std::ifstream f(ruta, std::ios::binary);
  if (!f) return false;
  std::ostringstream ss;
  ss << f.rdbuf();
  destino += ss.str();
  return true;
}

// Texts (and the scanner's wasm, which halves) worth compressing for the
// wire; images are compressed already.
bool esTexto(const std::string& nombre) {
  for (const char* ext :
       {".js", ".css", ".html", ".svg", ".json", ".webmanifest", ".txt", ".wasm"}) {
    std::string e(ext);
    if (nombre.size() >= e.size() && nombre.compare(nombre.size() - e.size(), e.size(), e) == 0)
      return true;
  }
  return false;
}

// The bytes as a gzip stream at the best level (this runs once, at build
// time); empty when it fails or does not shrink them.
std::string comprimir(const std::string& datos) {
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    return {};
  std::string salida(deflateBound(&z, static_cast<uLong>(datos.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(datos.data()));
  z.avail_in = static_cast<uInt>(datos.size());
  z.next_out = reinterpret_cast<Bytef*>(salida.data());
  z.avail_out = static_cast<uInt>(salida.size());
  int rc = deflate(&z, Z_FINISH);
  salida.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END || salida.size() >= datos.size()) return {};
  return salida;
}

// A strong validator: FNV-1a over the bytes and their length, quoted.
std::string etag(const std::string& datos) {
  uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : datos) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  char buf[40];
  std::snprintf(buf, sizeof buf, "\"%016llx-%zx\"", static_cast<unsigned long long>(h),
                datos.size());
  return buf;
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
    Entrada e{arg.substr(0, dos), arg.substr(dos + 1, igual - dos - 1), "", ""};
    if (e.nombre == "*") {
      // the bundler's output: the entry script and the chunks it loads
      std::vector<std::filesystem::path> archivos;
      std::error_code ec;
      for (const auto& f : std::filesystem::directory_iterator(arg.substr(igual + 1), ec))
        if (f.is_regular_file()) archivos.push_back(f.path());
      if (ec) {
        std::cerr << "embeber: no se pudo leer " << arg.substr(igual + 1) << "\n";
        return 1;
      }
      std::sort(archivos.begin(), archivos.end());
      for (const auto& f : archivos) {
        Entrada a{e.conjunto, f.filename().string(), "", ""};
        if (!leer(f.string(), a.datos)) return 1;
        if (a.conjunto == "web" && esTexto(a.nombre)) a.gzip = comprimir(a.datos);
        entradas.push_back(std::move(a));
      }
      continue;
    }
    std::stringstream rutas(arg.substr(igual + 1));
    for (std::string ruta; std::getline(rutas, ruta, ',');) {
      if (!leer(ruta, e.datos)) {
        std::cerr << "embeber: no se pudo leer " << ruta << "\n";
        return 1;
      }
    }
    if (e.conjunto == "web" && esTexto(e.nombre)) e.gzip = comprimir(e.datos);
    entradas.push_back(std::move(e));
  }
  std::ofstream out(argv[1], std::ios::binary);
  out << "#include <iterator>\n#include \"embebidos.hpp\"\n\nnamespace {\n";
  for (size_t i = 0; i < entradas.size(); ++i) {
    out << "const unsigned char d" << i << "[] = {";
    escribirBytes(out, entradas[i].datos);
    out << "};\n";
    out << "const unsigned char g" << i << "[] = {";
    escribirBytes(out, entradas[i].gzip);
    out << "};\n";
  }
  for (std::string conjunto : {"web", "plantillas"}) {
    out << "const embebidos::Archivo " << conjunto << "_[] = {\n";
    for (size_t i = 0; i < entradas.size(); ++i) {
      if (entradas[i].conjunto != conjunto) continue;
      out << "  {\"" << entradas[i].nombre << "\", {reinterpret_cast<const char*>(d" << i << "), "
          << entradas[i].datos.size() << "}, {reinterpret_cast<const char*>(g" << i << "), "
          << entradas[i].gzip.size() << "}, R\"(" << etag(entradas[i].datos) << ")\"},\n";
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
