#pragma once
// Reads QR codes back with a real decoder (zbarimg, Debian's zbar-tools).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

// The text of the one QR code in the PNG, or "<...>" saying what went wrong.
inline std::string leerQR(const std::string& png, const std::filesystem::path& carpeta) {
  auto ruta = carpeta / "qr-leido.png";
  std::ofstream(ruta, std::ios::binary).write(png.data(), static_cast<std::streamsize>(png.size()));
  std::string orden = "zbarimg -q --raw '" + ruta.string() + "' 2>/dev/null";
  FILE* f = popen(orden.c_str(), "r");
  if (!f) return "<zbarimg no se pudo ejecutar>";
  std::string salida;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, f)) salida.append(buf, n);
  int estado = pclose(f);
  if (estado != 0) return "<zbarimg terminó con " + std::to_string(estado) + ">";
  while (!salida.empty() && salida.back() == '\n') salida.pop_back();
  return salida;
}
