// What the web client asks about the running service, and the connection QR
// that the PC shows for phones to scan.
#include <lodepng.h>

#include <exception>
#include <qrcodegen/qrcodegen.hpp>
#include <vector>

#include "models/orden.hpp"
#include "server/json_http.hpp"
#include "server/server.hpp"
#include "store/ajustes.hpp"
#include "texto.hpp"

namespace server {
namespace {

constexpr unsigned kLadoPNG = 512;
constexpr int kMargenQR = 4;  // quiet zone, in modules

// A two-colour palette PNG (white light, black dark) at the encoder's best
// compression; the same text always gives the same bytes.
Resultado<std::string> dibujarPNG(const qrcodegen::QrCode& qr) {
  const unsigned n = static_cast<unsigned>(qr.getSize() + 2 * kMargenQR);
  std::vector<unsigned char> indices(kLadoPNG * kLadoPNG);
  for (unsigned y = 0; y < kLadoPNG; ++y) {
    for (unsigned x = 0; x < kLadoPNG; ++x) {
      int mx = static_cast<int>(x * n / kLadoPNG) - kMargenQR;
      int my = static_cast<int>(y * n / kLadoPNG) - kMargenQR;
      indices[y * kLadoPNG + x] = qr.getModule(mx, my) ? 1 : 0;  // light outside the symbol
    }
  }
  lodepng::State estado;
  for (auto* modo : {&estado.info_raw, &estado.info_png.color}) {
    modo->colortype = LCT_PALETTE;
    lodepng_palette_add(modo, 255, 255, 255, 255);
    lodepng_palette_add(modo, 0, 0, 0, 255);
  }
  estado.info_raw.bitdepth = 8;
  estado.info_png.color.bitdepth = 1;
  estado.encoder.auto_convert = 0;
  estado.encoder.filter_palette_zero = 1;
  auto& z = estado.encoder.zlibsettings;
  z.btype = 2;
  z.use_lz77 = 1;
  z.windowsize = 32768;
  z.minmatch = 3;
  z.nicematch = 258;
  z.lazymatching = 1;
  std::vector<unsigned char> png;
  if (unsigned err = lodepng::encode(png, indices, kLadoPNG, kLadoPNG, estado))
    return fallo(lodepng_error_text(err));
  return std::string(png.begin(), png.end());
}

// Level M, smallest version, standard mask; the level is not raised even when
// a higher one would fit.
Resultado<std::string> pngQR(const std::string& texto) {
  try {
    auto segs = qrcodegen::QrSegment::makeBytes({texto.begin(), texto.end()});
    auto qr = qrcodegen::QrCode::encodeSegments({segs}, qrcodegen::QrCode::Ecc::MEDIUM, 1, 40, -1,
                                                /*boostEcl=*/false);
    return dibujarPNG(qr);
  } catch (const std::exception& e) {
    return fallo(e.what());
  }
}

}  // namespace

std::string Server::urlConexion() const {
  return urlEntrada(info_.URL, codigoAcceso());
}

void Server::obtenerInfo(Peticion&, Response& res) {
  Info i = info_;
  i.Estados.clear();
  for (const auto& e : models::kEstados) i.Estados.emplace_back(e.valor);
  i.CodigoAcceso = codigoAcceso();
  i.URLConexion = urlConexion();
  if (auto t = Ajustes.Obtener(); t && !t->nombre.empty()) i.Taller = t->nombre;
  escribirJSON(res, 200, i);
}

void Server::obtenerQR(Peticion&, Response& res) {
  auto png = pngQR(urlConexion());
  if (!png) return escribirError(res, 500, "no se pudo generar el QR");
  res.status = 200;
  res.set_header("Cache-Control", "no-store");
  res.set_content(std::move(*png), "image/png");
}

}  // namespace server
