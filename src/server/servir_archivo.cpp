/*
 * Streams a file from disk as an HTTP answer, after deciding whether the client needs all of it,
 * one byte range or nothing. The file is opened and its size and time read before any header is
 * set. If-Modified-Since can then end the request with a 304, If-Range can cancel the range, and
 * the result of leerRango sets the status and the slice to send. The stream and its buffer live in
 * one shared object, so they outlast the handler while the server pulls chunks.
 */
#include "server/servir_archivo.hpp"

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "server/json_http.hpp"
#include "server/rangos.hpp"

namespace fs = std::filesystem;
using namespace std::chrono;

namespace server {
namespace {

// English whatever the locale, as HTTP dates require. Sunday comes first because
// weekday::c_encoding() gives it as 0.
constexpr std::array<const char*, 7> kDias{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> kMeses{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr size_t kTrozo = 64 * 1024;

std::optional<unsigned> mesDe(std::string_view m) {
  for (unsigned i = 0; i < kMeses.size(); ++i)
    if (m == kMeses[i]) return i + 1;
  return std::nullopt;
}

// Checks what sscanf limited only by width: hour 24 or 30 Feb gives nothing. Second 60 passes and
// rolls over, so 31 Dec 23:59:60 becomes 1 Jan 00:00:00.
std::optional<sys_seconds> armar(int anio, std::string_view mes, unsigned dia, int h, int mi,
                                 int s) {
  auto m = mesDe(mes);
  if (!m || h > 23 || mi > 59 || s > 60 || h < 0 || mi < 0 || s < 0) return std::nullopt;
  year_month_day f{year{anio}, month{*m}, day{dia}};
  if (!f.ok()) return std::nullopt;
  return sys_days{f} + hours{h} + minutes{mi} + seconds{s};
}

// The open file shared by the content provider until the answer is done.
struct ArchivoAbierto {
  std::ifstream f;
  std::vector<char> buf = std::vector<char>(kTrozo);
};

}  // namespace

std::string fechaHTTP(sys_seconds t) {
  auto dias = floor<days>(t);
  year_month_day f{dias};
  hh_mm_ss hms{t - dias};
  return fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} GMT", kDias[weekday{dias}.c_encoding()],
                     static_cast<unsigned>(f.day()), kMeses[static_cast<unsigned>(f.month()) - 1],
                     static_cast<int>(f.year()), hms.hours().count(), hms.minutes().count(),
                     hms.seconds().count());
}

// Tries each form in turn. %n stores the characters consumed and is not counted in sscanf's
// result; comparing it with the size rejects trailing text. Two-digit years below 70 fall in the
// 2000s: 06 is 2006, 94 is 1994. The weekday is not checked against the date.
std::optional<sys_seconds> leerFechaHTTP(std::string_view s) {
  std::string t(s);
  char dia[16] = {}, mes[4] = {}, zona[4] = {};
  unsigned d = 0;
  int a = 0, h = 0, mi = 0, se = 0, n = 0;
  // Mon, 02 Jan 2006 15:04:05 GMT
  if (std::sscanf(t.c_str(), "%3s, %2u %3s %4d %2d:%2d:%2d %3s%n", dia, &d, mes, &a, &h, &mi, &se,
                  zona, &n) == 8 &&
      static_cast<size_t>(n) == t.size() && std::string_view(zona) == "GMT")
    return armar(a, mes, d, h, mi, se);
  // Monday, 02-Jan-06 15:04:05 GMT
  if (std::sscanf(t.c_str(), "%15[A-Za-z], %2u-%3s-%2d %2d:%2d:%2d %3s%n", dia, &d, mes, &a, &h,
                  &mi, &se, zona, &n) == 8 &&
      static_cast<size_t>(n) == t.size() && std::string_view(zona) == "GMT")
    return armar(a + (a < 70 ? 2000 : 1900), mes, d, h, mi, se);
  // Mon Jan  2 15:04:05 2006
  if (std::sscanf(t.c_str(), "%3s %3s %2u %2d:%2d:%2d %4d%n", dia, mes, &d, &h, &mi, &se, &a, &n) ==
          7 &&
      static_cast<size_t>(n) == t.size())
    return armar(a, mes, d, h, mi, se);
  return std::nullopt;
}

std::string tipoPorContenido(std::string_view b) {
  if (b.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
  if (b.starts_with("\x89PNG\r\n\x1A\n")) return "image/png";
  if (b.starts_with("GIF87a") || b.starts_with("GIF89a")) return "image/gif";
  if (b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP") return "image/webp";
  if (b.starts_with("\x1A\x45\xDF\xA3")) return "video/webm";
  // The marker sits at byte 4 and the brand at byte 8 tells these formats apart; a brand not
  // listed, such as isom, counts as MP4.
  if (b.size() >= 12 && b.substr(4, 4) == "ftyp") {
    auto marca = b.substr(8, 4);
    if (marca == "qt  ") return "video/quicktime";
    if (marca.starts_with("3gp")) return "video/3gpp";
    if (marca == "heic" || marca == "heix" || marca == "mif1") return "image/heic";
    return "video/mp4";
  }
  return "application/octet-stream";
}

void servirArchivo(Peticion& p, Response& res, const fs::path& ruta, std::string tipo) {
  auto lectura = std::make_shared<ArchivoAbierto>();
  lectura->f.open(ruta, std::ios::binary);
  std::error_code ec;
  auto total = fs::file_size(ruta, ec);
  if (!lectura->f || ec) return noEncontradoPlano(res);
  auto cambio = fs::last_write_time(ruta, ec);
  if (ec) return noEncontradoPlano(res);
  auto modificado = floor<seconds>(file_clock::to_sys(cambio));

  if (tipo.empty()) {
    auto n = lectura->f.read(lectura->buf.data(), 512).gcount();
    tipo = tipoPorContenido(std::string_view(lectura->buf.data(), static_cast<size_t>(n)));
    lectura->f.clear();
  }
  // A time at or before the 1970 epoch counts as no date: no Last-Modified is sent, and neither a
  // 304 nor an If-Range match can rest on it.
  bool conFecha = modificado > sys_seconds{};
  if (conFecha) res.set_header("Last-Modified", fechaHTTP(modificado));
  res.set_header("Accept-Ranges", "bytes");

  // No ETag is sent, so If-None-Match never matches and only the date decides.
  if (auto desde = leerFechaHTTP(p.cabecera("If-Modified-Since"));
      conFecha && desde && !p.http().has_header("If-None-Match") && modificado <= *desde) {
    res.status = 304;
    return;
  }
  // A range applies only while the file is still the one the client saw.
  std::string rangoPedido = p.cabecera("Range");
  // The date must match to the second, not merely be later. An ETag does not parse as a date, so
  // it too drops the range and the whole file is sent.
  if (auto siRango = p.cabecera("If-Range"); !siRango.empty()) {
    auto fecha = leerFechaHTTP(siRango);
    if (!fecha || !conFecha || *fecha != modificado) rangoPedido.clear();
  }

  Rango r{0, total};
  switch (leerRango(rangoPedido, total, r)) {
    case ResultadoRango::Completo:
      r = {0, total};
      res.status = 200;
      break;
    case ResultadoRango::Parcial:
      res.status = 206;
      // The end is inclusive: start 200 and length 300 in a file of 1000 bytes give "bytes
      // 200-499/1000".
      res.set_header("Content-Range",
                     fmt::format("bytes {}-{}/{}", r.inicio, r.inicio + r.largo - 1, total));
      break;
    case ResultadoRango::Insatisfacible:
      res.set_header("Content-Range", fmt::format("bytes */{}", total));
      return escribirTexto(res, 416, "invalid range: failed to overlap");
  }
  if (r.largo == 0) return res.set_content("", tipo);
  // The offset passed in counts from the start of the slice, so the range's start is added before
  // seeking. Each call sends at most kTrozo bytes, and the server asks again from the next offset
  // until r.largo bytes are out.
  res.set_content_provider(
      r.largo, tipo,
      [lectura, inicio = r.inicio](size_t desde, size_t largo, httplib::DataSink& sink) {
        auto& f = lectura->f;
        f.clear();
        f.seekg(static_cast<std::streamoff>(inicio + desde));
        f.read(lectura->buf.data(), static_cast<std::streamsize>(std::min(largo, kTrozo)));
        auto n = f.gcount();
        if (n <= 0) return false;  // the file shrank under us: end the answer
        return sink.write(lectura->buf.data(), static_cast<size_t>(n));
      },
      [lectura](bool) { lectura->f.close(); });
}

}  // namespace server
