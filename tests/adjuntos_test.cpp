// Attachments through the real server: upload streamed to disk with its
// limit, listing, serving with ranges and dates, deletion of files and rows.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <regex>

#include <sys/stat.h>

#include "fallos.hpp"
#include "imagenes.hpp"
#include "server/servir_archivo.hpp"
#include "servidor_fixture.hpp"
#include "store/adjuntos.hpp"

using Json = nlohmann::json;

namespace {

// Exercises attachments from upload to deletion, mostly over HTTP against a running server, and
// checks three places after a request: the answer, the adjuntos table and the folder on disk. The
// fixture below creates orders, uploads to them and reads rows and file names back, so a test can
// show that a refused upload left neither a row nor a file. Two tests at the start call the naming
// and date helpers directly, and one near the end calls the store without HTTP. The size limit
// checked here is 64 * 1024 * 1024 = 67108864 bytes, itself still accepted.
constexpr size_t kLimite = 67'108'864;

// Uses the inherited server, its database and its folder; the helpers look past the HTTP answers,
// straight at the rows and files behind them.
class AdjuntosTest : public ServidorTest {
 protected:
  fs::path carpetaAdjuntos() const { return carpeta.ruta / "adjuntos"; }

  // Every test needs an order first, because an upload to an order that does not exist gets a 404.
  // The id comes from the answer rather than being assumed.
  int64_t crearOrden() {
    auto r = post("/api/ordenes", R"({"equipo":"Celular"})");
    EXPECT_EQ(r->status, 201);
    return Json::parse(r->body)["id"];
  }
  std::string rutaDe(int64_t orden) {
    return "/api/ordenes/" + std::to_string(orden) + "/adjuntos";
  }
  // The name goes into the query exactly as given, so a caller must percent-encode it, as in
  // "%20clip.quicktime%20". An empty name leaves the parameter out altogether.
  httplib::Result subir(int64_t orden, const std::string& cuerpo, const std::string& tipo,
                        const std::string& nombre = "") {
    auto ruta = rutaDe(orden) + (nombre.empty() ? "" : "?nombre=" + nombre);
    return post(ruta, cuerpo, tipo);
  }
  // `largo` bytes sent in pieces, never built as one string; with
  // `conLargo` false the body travels chunked, without a Content-Length.
  httplib::Result subirGrande(int64_t orden, size_t largo, bool conLargo) {
    // One piece of 1 MiB is sent again and again, so the exact limit takes 64 of them and memory
    // use stays small.
    std::string trozo(1 << 20, 'v');
    // The offset says how much has already gone, and the last piece is cut to what remains, so the
    // body never runs past the announced length.
    auto escribir = [trozo, largo](size_t desde, httplib::DataSink& sink) {
      size_t n = std::min(trozo.size(), largo - desde);
      return sink.write(trozo.data(), n);
    };
    auto c = cliente();
    // The lambdas may capture locals by reference because Post returns only once the exchange is
    // over.
    if (conLargo)
      return c.Post(
          rutaDe(orden), largo,
          [&](size_t desde, size_t, httplib::DataSink& s) { return escribir(desde, s); },
          "video/mp4");
    // Without a length the sender must keep its own count. It is shared, so copies of the callback
    // all advance the same number.
    auto enviado = std::make_shared<size_t>(0);
    return c.Post(
        rutaDe(orden),
        [&, enviado](size_t, httplib::DataSink& s) {
          // Only done() ends a chunked body. For the limit plus one, 64 full pieces and a single
          // byte go out, and the next call lands here.
          if (*enviado == largo) {
            s.done();
            return true;
          }
          size_t n = std::min(trozo.size(), largo - *enviado);
          *enviado += n;
          return s.write(trozo.data(), n);
        },
        "video/mp4");
  }
  // Lists one level of the folder. The error code turns a folder that does not exist into an empty
  // list instead of an exception, and sorting gives a fixed order to compare, since directory
  // order is unspecified. A subfolder's name would be listed too.
  std::vector<std::string> archivos() {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(carpetaAdjuntos(), ec))
      out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  // The table name is pasted into the SQL, as a placeholder cannot stand for one; callers pass
  // literals.
  int64_t filas(const std::string& tabla) {
    auto c = base->tomar();
    auto st = c->preparar("SELECT COUNT(*) FROM " + tabla);
    EXPECT_TRUE(st && st->paso().value_or(false));
    return st->entero(0);
  }
  // The name on disk is not part of the JSON answers, so it has to be read from the row.
  std::string archivoDe(int64_t id) {
    auto c = base->tomar();
    auto st = c->consulta("SELECT archivo FROM adjuntos WHERE id = ?", id);
    EXPECT_TRUE(st && st->paso().value_or(false));
    return st->texto(0);
  }
};

// The name's own extension wins, in lower case, if it is short and plain: "x.WebM" sent as
// video/mp4 gives ".webm". Otherwise the MIME type decides, so ".quicktime" is too long and
// becomes ".mov". A type not in the list gives ".bin", and so does "Image/JPEG", because the match
// is case-sensitive.
TEST(Adjuntos, ExtensionDelArchivo) {
  struct Caso {
    std::string nombre, mime, ext;
  };
  // In "a.b/c" the text after the last dot holds a slash, so it cannot serve as an extension. In
  // "casi." the lone dot counts as one and is kept.
  for (const auto& c : std::vector<Caso>{
           {"photo.JPG", "image/jpeg", ".jpg"},
           {"clip.quicktime", "video/quicktime", ".mov"},
           {"", "image/avif", ".bin"},
           {"a.b/c", "image/png", ".png"},
           {"a.b\\c", "image/png", ".png"},
           {"casi.", "image/png", "."},
           {"x.WebM", "video/mp4", ".webm"},
           {"x.abcdef", "image/png", ".png"},  // seven bytes with the dot
           {"x.a:b", "image/gif", ".gif"},     // a byte some file systems refuse
           {"sin", "image/jpeg", ".jpg"},
           {"sin", "image/png", ".png"},
           {"sin", "image/gif", ".gif"},
           {"sin", "image/webp", ".webp"},
           {"sin", "image/heic", ".heic"},
           {"sin", "video/mp4", ".mp4"},
           {"sin", "video/3gpp", ".3gp"},
           {"sin", "video/webm", ".webm"},
           {"sin", "Image/JPEG", ".bin"},
       }) {
    EXPECT_EQ(store::extensionDe(c.nombre, c.mime), c.ext) << c.nombre << " " << c.mime;
  }
  // Stored names are 32 lowercase hex digits and do not derive from the uploaded name, so two
  // uploads called the same do not collide.
  auto a = store::nombreAleatorio(), b = store::nombreAleatorio();
  EXPECT_TRUE(std::regex_match(a, std::regex("[0-9a-f]{32}"))) << a;
  EXPECT_NE(a, b);
}

TEST(Adjuntos, FechasHTTP) {
  using namespace std::chrono;
  auto t = sys_days{2006y / January / 2} + 15h + 4min + 5s;
  EXPECT_EQ(server::fechaHTTP(t), "Mon, 02 Jan 2006 15:04:05 GMT");
  // HTTP has three date forms: the current one, the older one with a two-digit year, and the C
  // asctime form, whose day is padded with a space. All three must read as the same instant.
  for (const char* s : {"Mon, 02 Jan 2006 15:04:05 GMT", "Monday, 02-Jan-06 15:04:05 GMT",
                        "Mon Jan  2 15:04:05 2006"})
    EXPECT_EQ(server::leerFechaHTTP(s), std::optional<sys_seconds>(t)) << s;
  // Another time zone, an impossible day or text after a complete date makes the whole value
  // unreadable; nothing is guessed from the valid part.
  for (const char* s : {"", "ayer", "Mon, 02 Jan 2006 15:04:05 CET",
                        "Mon, 32 Jan 2006 15:04:05 GMT", "Mon, 02 Jan 2006 15:04:05 GMT x"})
    EXPECT_FALSE(server::leerFechaHTTP(s).has_value()) << s;
}

TEST_F(AdjuntosTest, SubirListarYResponder) {
  auto orden = crearOrden();
  // Three raw bytes and "jpeg" make the 7 bytes expected as size; the last hex escape ends at "j",
  // which is not a hex digit. The type arrives with spaces and a parameter, and both must be gone
  // from the stored value.
  auto r = subir(orden, "\xFF\xD8\xFFjpeg", " image/jpeg ; name=x", "photo.JPG");
  ASSERT_EQ(r->status, 201) << r->body;
  auto a = Json::parse(r->body);
  EXPECT_EQ(a["mime"], "image/jpeg");
  EXPECT_EQ(a["nombre"], "photo.JPG");
  EXPECT_EQ(a["tamano"], 7);
  // The upload answer leaves the creation time empty; the listing further down has it, 19
  // characters long.
  EXPECT_EQ(a["creado_en"], "");
  EXPECT_EQ(a["es_imagen"], true);
  EXPECT_EQ(a["es_video"], false);
  EXPECT_EQ(a["url"], rutaDe(orden) + "/" + std::to_string(a["id"].get<int64_t>()));
  EXPECT_FALSE(a.contains("archivo"));
  auto archivo = archivoDe(a["id"]);
  EXPECT_TRUE(std::regex_match(archivo, std::regex("[0-9a-f]{32}\\.jpg"))) << archivo;
  EXPECT_EQ(archivos(), std::vector<std::string>{archivo});

  // The encoded spaces are decoded and then trimmed. The extension is too long to keep, so the
  // file on disk gets ".mov" from its type while the shown name stays whole.
  auto v = Json::parse(subir(orden, "mp4", "video/quicktime", "%20clip.quicktime%20")->body);
  EXPECT_EQ(v["nombre"], "clip.quicktime");
  EXPECT_EQ(v["es_video"], true);
  EXPECT_TRUE(archivoDe(v["id"]).ends_with(".mov"));

  auto lista = Json::parse(get(rutaDe(orden))->body);
  ASSERT_EQ(lista.size(), 2u);
  EXPECT_EQ(lista[0]["id"], v["id"]);  // newest first
  EXPECT_EQ(lista[1]["id"], a["id"]);
  EXPECT_EQ(lista[1]["creado_en"].get<std::string>().size(), 19u);
  // Listing an order that does not exist gives an empty array, unlike uploading to it.
  EXPECT_EQ(get(rutaDe(999))->body, "[]\n");
}

TEST_F(AdjuntosTest, SubidasRechazadas) {
  auto orden = crearOrden();
  struct Caso {
    std::string ruta, tipo;
    int status;
    std::string mensaje;
  };
  // The type is matched in its exact case and without its parameters, so an image type hidden in a
  // parameter does not help text/html through. The last two rows separate an order that is absent
  // (404) from an id that is not valid (400).
  for (const auto& c : std::vector<Caso>{
           {rutaDe(orden), "IMAGE/JPEG", 415, "solo se permiten imágenes o videos"},
           {rutaDe(orden), "application/pdf", 415, "solo se permiten imágenes o videos"},
           {rutaDe(orden), "", 415, "solo se permiten imágenes o videos"},
           {rutaDe(orden), "text/html; x=image/png", 415, "solo se permiten imágenes o videos"},
           {rutaDe(999), "image/png", 404, "no encontrado"},
           {"/api/ordenes/0/adjuntos", "image/png", 400, "id inválido"},
       }) {
    httplib::Headers h;
    if (!c.tipo.empty()) h.emplace("Content-Type", c.tipo);
    auto r = cliente().Post(c.ruta, h, "datos", 5, c.tipo.empty() ? "" : c.tipo);
    ASSERT_TRUE(r) << c.ruta << " " << c.tipo;
    EXPECT_EQ(r->status, c.status) << c.ruta << " " << c.tipo;
    EXPECT_EQ(Json::parse(r->body)["error"], c.mensaje) << c.ruta << " " << c.tipo;
  }
  // Checked once after all the cases: a single one that stored something would break these totals.
  EXPECT_EQ(filas("adjuntos"), 0);
  EXPECT_TRUE(archivos().empty());
}

TEST_F(AdjuntosTest, LimiteDe64MiB) {
  auto orden = crearOrden();
  // Exactly the limit must pass, which pins the comparison as "greater than" and not "greater or
  // equal".
  auto r = subirGrande(orden, kLimite, true);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 201) << r->body;
  EXPECT_EQ(Json::parse(r->body)["tamano"], kLimite);
  // Kept as the reference: after each refusal the folder must hold this same one file, so a
  // partial file left on disk would show.
  auto justo = archivos();
  ASSERT_EQ(justo.size(), 1u);
  EXPECT_EQ(fs::file_size(carpetaAdjuntos() / justo[0]), kLimite);

  // One byte more, announced or not, is refused and leaves nothing behind.
  // Announced, it is refused before the body is read: only a client that
  // reads while it sends sees the answer, as a browser does.
  for (bool conLargo : {true, false}) {
    std::string error;
    if (conLargo) {
      // The announced length alone is enough to refuse. The number of bytes sent before the answer
      // came proves it, since it must stay under the limit.
      auto t = enviarHastaRespuesta(
          puerto,
          "POST " + rutaDe(orden) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: video/mp4\r\n" +
              "Content-Length: " + std::to_string(kLimite + 1) + "\r\n\r\n",
          kLimite + 1);
      EXPECT_EQ(t.r.status, 413);
      EXPECT_LT(t.enviados, kLimite) << "respondió tras recibir el cuerpo";
      error = Json::parse(t.r.cuerpo)["error"];
    } else {
      // With no announced length the server can only find the excess by counting what arrives, so
      // this case covers removing a file already partly written.
      r = subirGrande(orden, kLimite + 1, conLargo);
      ASSERT_TRUE(r) << conLargo;
      EXPECT_EQ(r->status, 413) << conLargo;
      error = Json::parse(r->body)["error"];
    }
    EXPECT_EQ(error, "el archivo supera el límite de 64 MB") << conLargo;
    EXPECT_EQ(archivos(), justo) << conLargo;
    EXPECT_EQ(filas("adjuntos"), 1) << conLargo;
  }
}

TEST_F(AdjuntosTest, SubidaCortadaNoDejaNada) {
  auto orden = crearOrden();
  // The client announces a megabyte, sends a few bytes and stops sending; the
  // answer, read on the half-closed socket, tells the upload has ended.
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(puerto));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  std::string pedido = "POST " + rutaDe(orden) +
                       " HTTP/1.1\r\nHost: x\r\nContent-Type: image/jpeg\r\n"
                       "Content-Length: 1048576\r\n\r\nsolo el principio";
  ASSERT_EQ(send(s, pedido.data(), pedido.size(), 0), static_cast<ssize_t>(pedido.size()));
  // Closing only the sending side tells the server that no more will come after 17 of the 1048576
  // announced bytes, while the answer can still be read.
  shutdown(s, SHUT_WR);
  std::string respuesta;
  char buf[4096];
  // The loop ends when the server closes the connection or the read fails.
  for (ssize_t n; (n = recv(s, buf, sizeof buf, 0)) > 0;)
    respuesta.append(buf, static_cast<size_t>(n));
  close(s);
  // What matters is that the upload is not reported as created; the exact refusal is left open.
  EXPECT_FALSE(respuesta.starts_with("HTTP/1.1 201")) << respuesta;
  EXPECT_TRUE(archivos().empty());
  EXPECT_EQ(filas("adjuntos"), 0);
}

TEST_F(AdjuntosTest, ServirConRangosYFechas) {
  auto orden = crearOrden();
  // A repeating alphabet makes a wrong offset visible: byte 990 is "c", as 990 % 26 = 2, and byte
  // 995 is "h".
  std::string video(1000, '\0');
  for (size_t i = 0; i < video.size(); ++i) video[i] = static_cast<char>('a' + i % 26);
  auto a = Json::parse(subir(orden, video, "video/mp4", "v.mp4")->body);
  std::string url = a["url"];

  auto r = get(url);
  ASSERT_EQ(r->status, 200);
  EXPECT_EQ(r->body, video);
  EXPECT_EQ(r->get_header_value("Content-Type"), "video/mp4");
  EXPECT_EQ(r->get_header_value("Cache-Control"), "private, max-age=3600");
  EXPECT_EQ(r->get_header_value("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(r->get_header_value("Content-Security-Policy"), "sandbox");
  EXPECT_EQ(r->get_header_value("Accept-Ranges"), "bytes");
  // Kept to be sent back below as the date the client holds.
  auto modificado = r->get_header_value("Last-Modified");
  EXPECT_TRUE(modificado.ends_with(" GMT")) << modificado;

  struct Caso {
    std::string rango;
    int status;
    std::string contenido, contentRange;
  };
  // Both ends of a range are inclusive, so 0-99 is 100 bytes. A suffix of 5 means bytes 995 to
  // 999, an end past the file is cut to 999, and a start at 1000 is already outside, which gives
  // 416 with the real size.
  for (const auto& c : std::vector<Caso>{
           {"bytes=0-99", 206, video.substr(0, 100), "bytes 0-99/1000"},
           {"bytes=990-", 206, video.substr(990), "bytes 990-999/1000"},
           {"bytes=-5", 206, video.substr(995), "bytes 995-999/1000"},
           {"bytes=500-5000", 206, video.substr(500), "bytes 500-999/1000"},
           {"bytes=1000-", 416, "invalid range: failed to overlap\n", "bytes */1000"},
       }) {
    r = get(url, {{"Range", c.rango}});
    ASSERT_TRUE(r) << c.rango;
    EXPECT_EQ(r->status, c.status) << c.rango;
    EXPECT_EQ(r->body, c.contenido) << c.rango;
    EXPECT_EQ(r->get_header_value("Content-Range"), c.contentRange) << c.rango;
  }

  // Unchanged since the date the client holds: 304 without a body.
  r = get(url, {{"If-Modified-Since", modificado}});
  EXPECT_EQ(r->status, 304);
  EXPECT_EQ(r->body, "");
  // The file is newer than 2006, so the client's copy is stale and the whole body is sent.
  r = get(url, {{"If-Modified-Since", "Mon, 02 Jan 2006 15:04:05 GMT"}});
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, video);
  // A range for another version of the file gets the whole file.
  r = get(url, {{"Range", "bytes=0-9"}, {"If-Range", "Mon, 02 Jan 2006 15:04:05 GMT"}});
  EXPECT_EQ(r->status, 200);
  // With the matching date the range is honoured again.
  r = get(url, {{"Range", "bytes=0-9"}, {"If-Range", modificado}});
  EXPECT_EQ(r->status, 206);

  // Every way of not finding it is the plain 404.
  auto otra = crearOrden();
  std::string id = std::to_string(a["id"].get<int64_t>());
  // Covers a real attachment asked through another order, ids that are not valid, and an id with
  // no row. The plain text answer is the same for all, so it does not reveal that the attachment
  // exists elsewhere.
  for (const auto& ruta : {rutaDe(otra) + "/" + id, rutaDe(orden) + "/abc", rutaDe(orden) + "/-1",
                           "/api/ordenes/x/adjuntos/" + id, rutaDe(orden) + "/999"}) {
    r = get(ruta);
    EXPECT_EQ(r->status, 404) << ruta;
    EXPECT_EQ(r->body, "404 page not found\n") << ruta;
  }
  // The row stays and only the file goes, so the lookup succeeds and opening the file is what
  // fails.
  fs::remove(carpetaAdjuntos() / archivoDe(a["id"]));
  r = get(url);
  EXPECT_EQ(r->status, 404);
  EXPECT_EQ(r->body, "404 page not found\n");
}

TEST_F(AdjuntosTest, BorrarAdjuntoYOrden) {
  auto orden = crearOrden();
  auto a = Json::parse(subir(orden, "uno", "image/png")->body);
  ASSERT_EQ(subir(orden, "dos", "image/png")->status, 201);
  auto otra = crearOrden();
  auto c = Json::parse(subir(otra, "tres", "image/png")->body);
  std::string urlA = a["url"];

  // Deleting through another order's URL finds nothing and removes nothing.
  std::string ajena = rutaDe(otra) + "/" + std::to_string(a["id"].get<int64_t>());
  for (auto [ruta, status, mensaje] : std::vector<std::tuple<std::string, int, std::string>>{
           {ajena, 404, "no encontrado"},
           {rutaDe(orden) + "/abc", 400, "id inválido"},
           {"/api/ordenes/0/adjuntos/1", 400, "id inválido"}}) {
    auto r = del(ruta);
    EXPECT_EQ(r->status, status) << ruta;
    EXPECT_EQ(Json::parse(r->body)["error"], mensaje) << ruta;
  }
  // One file from each of the three uploads: the refused deletions touched none.
  EXPECT_EQ(archivos().size(), 3u);

  // A file already removed by hand still lets its row go.
  fs::remove(carpetaAdjuntos() / archivoDe(a["id"]));
  EXPECT_EQ(del(urlA)->status, 204);
  // The row is gone after the first deletion, so a second one finds nothing.
  EXPECT_EQ(del(urlA)->status, 404);
  EXPECT_EQ(Json::parse(get(rutaDe(orden))->body).size(), 1u);

  // Deleting the order takes its attachment and expense rows, and nothing of
  // the other order; its files wait in the bin until the bin lets it go.
  ASSERT_TRUE(base->tomar()->script(
      ("INSERT INTO gastos (orden_id, descripcion) VALUES (" + std::to_string(orden) + ", 'x')")
          .c_str()));
  ASSERT_EQ(subir(orden, "cuatro", "video/mp4")->status, 201);
  EXPECT_EQ(del("/api/ordenes/" + std::to_string(orden))->status, 204);
  // The files of "dos" and "cuatro" are still there beside the other order's "tres", although
  // their rows are gone.
  EXPECT_EQ(archivos().size(), 3u);
  EXPECT_EQ(filas("adjuntos"), 1);
  EXPECT_EQ(filas("gastos"), 0);
  EXPECT_EQ(del("/api/ordenes/" + std::to_string(orden))->status, 404);
  EXPECT_EQ(del("/api/papelera")->status, 204);
  // Emptying the bin removes the two waiting files and leaves the other order's.
  EXPECT_EQ(archivos(), std::vector<std::string>{archivoDe(c["id"])});
}

// A device retrying an upload whose answer it lost sends the same key: the
// order keeps one attachment. Keys are per order, and a call without one
// stores every time.
TEST_F(AdjuntosTest, UnaSubidaConClaveSeGuardaUnaVez) {
  auto orden = crearOrden();
  auto otra = crearOrden();
  const std::string clave = "Vx3-k_9qPz0aB7cD1eF2";
  // Each call sends a different body under the same name, so the stored bytes tell which call
  // wrote them.
  auto conClave = [&](int64_t o, const std::string& k, const std::string& cuerpo) {
    return post(rutaDe(o) + "?nombre=f.jpg&clave=" + k, cuerpo, "image/jpeg");
  };
  auto primera = conClave(orden, clave, "primera");
  ASSERT_EQ(primera->status, 201);
  auto repetida = conClave(orden, clave, "otra vez");
  // 200 instead of 201 tells the client that nothing new was created, and the id is that of the
  // first upload.
  ASSERT_EQ(repetida->status, 200);
  EXPECT_EQ(Json::parse(repetida->body)["id"], Json::parse(primera->body)["id"]);
  EXPECT_EQ(conClave(otra, clave, "de otra orden")->status, 201);
  ASSERT_EQ(subir(orden, "sin clave", "image/png")->status, 201);
  ASSERT_EQ(subir(orden, "sin clave", "image/png")->status, 201);
  EXPECT_EQ(Json::parse(get(rutaDe(orden))->body).size(), 3u);
  // Four in all: the first upload, the other order's with the same key, and two without a key,
  // though their contents are equal.
  EXPECT_EQ(filas("adjuntos"), 4);
  EXPECT_EQ(archivos().size(), 4u);
  // The repeated call carried other bytes, so reading the file proves that the first content was
  // not overwritten.
  std::ifstream f(carpetaAdjuntos() / archivoDe(Json::parse(primera->body)["id"]),
                  std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), "primera");

  // The key with a slash is 20 characters long, like the valid one above, so it fails for the
  // slash and not for its length. The others are too short, hold encoded slashes or a space, or
  // reach 65 characters.
  for (const std::string& mala :
       std::vector<std::string>{"corta", "con/barra-0123456789", "..%2F..%2F0123456789abcdef",
                                "con%20espacio-0123456789", std::string(65, 'a')}) {
    auto r = conClave(orden, mala, "x");
    EXPECT_EQ(r->status, 400) << mala;
    EXPECT_EQ(Json::parse(r->body)["error"], "clave de subida inválida") << mala;
  }
  EXPECT_EQ(filas("adjuntos"), 4);
}

// Two tries of one upload that both reach the store (the first answer was
// lost while the retry was already on its way): the second finds the row
// the first wrote, and its file does not stay behind.
TEST_F(AdjuntosTest, ReintentoSimultaneoNoDejaCopia) {
  auto orden = crearOrden();
  // Built over the server's own database and folder, so both calls go straight to Crear without
  // passing through the HTTP handler.
  store::Adjuntos adjuntos(*base, carpetaAdjuntos());
  // Makes a source that hands all its data to the sink in one call and turns a refused write into
  // an error. It holds its own copy of the data, so it does not depend on the argument's lifetime.
  auto contenido = [](std::string datos) -> store::Fuente {
    return [datos](const store::Sumidero& s) -> Resultado<void> {
      if (!s(datos.data(), datos.size())) return fallo("escribir");
      return {};
    };
  };
  const std::string clave = "carrera-0123456789abcdef";
  auto a = adjuntos.Crear(orden, "a.jpg", "image/jpeg", contenido("uno"), clave);
  auto b = adjuntos.Crear(orden, "a.jpg", "image/jpeg", contenido("dos"), clave);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(b->id, a->id);
  // The second call must return the file name in the existing row, not the one its own content was
  // written under.
  EXPECT_EQ(b->archivo, a->archivo);
  EXPECT_EQ(archivos(), std::vector<std::string>{a->archivo});
  EXPECT_EQ(filas("adjuntos"), 1);
}

// Cards ask for ?tam=chico: a reduced JPEG made once and kept beside the
// original; what cannot be reduced is served as it was uploaded.
TEST_F(AdjuntosTest, CopiaChicaParaTarjetas) {
  auto orden = crearOrden();
  // Orientation 6 means the picture is shown turned a quarter, so 1600x1200 stands upright as
  // 1200x1600. Scaled to a longest side of 480, a factor of 0.3, it gives the 360x480 expected
  // below.
  const auto foto = imagenes::conOrientacion(imagenes::jpeg(1600, 1200), 6);
  auto a = Json::parse(subir(orden, foto, "image/jpeg", "foto.jpg")->body);
  std::string url = a["url"];
  EXPECT_EQ(get(url)->body, foto);

  auto r = get(url + "?tam=chico");
  ASSERT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("Content-Type"), "image/jpeg");
  EXPECT_LT(r->body.size(), foto.size() / 2);
  auto d = imagenes::decodificar(r->body);
  EXPECT_EQ(d.w, 360);
  EXPECT_EQ(d.h, 480);
  // The copy has the same file name as the original, inside its own subfolder.
  auto chica = carpetaAdjuntos() / "chicas" / archivoDe(a["id"]);
  struct stat antes {};
  ASSERT_EQ(stat(chica.c_str(), &antes), 0);
  auto hora = fs::last_write_time(chica);
  EXPECT_EQ(get(url + "?tam=chico")->body, r->body);
  struct stat despues {};
  ASSERT_EQ(stat(chica.c_str(), &despues), 0);
  // Replacing the copy with a new file would normally change its inode, and rewriting it in place
  // would change its time. Checking both shows that the second request reused it.
  EXPECT_EQ(despues.st_ino, antes.st_ino);
  EXPECT_EQ(fs::last_write_time(chica), hora);

  // Files that are not reduced come back whole, and leave no copy behind.
  for (auto [nombre, cuerpo, tipo] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"PNG que dice 8000x8000", imagenes::cabeceraPNG(8000, 8000), "image/png"},
           {"JPEG que dice 65000x65000", imagenes::cabeceraJPEG(65000, 65000), "image/jpeg"},
           {"JPEG de 7000x7000 sin datos", imagenes::cabeceraJPEG(7000, 7000), "image/jpeg"},
           {"JPEG cortado", foto.substr(0, foto.size() / 2), "image/jpeg"},
           {"foto ya chica", imagenes::jpeg(300, 200), "image/jpeg"},
           {"video", "no es una imagen", "video/mp4"}}) {
    SCOPED_TRACE(nombre);
    auto b = Json::parse(subir(orden, cuerpo, tipo)->body);
    // Covers headers that claim huge sizes, a JPEG cut in half, a picture already under 480 and a
    // video. Each must still answer 200 with its own bytes and type, not an error.
    auto s2 = get(b["url"].get<std::string>() + "?tam=chico");
    ASSERT_TRUE(s2);
    EXPECT_EQ(s2->status, 200);
    EXPECT_EQ(s2->body, cuerpo);
    EXPECT_EQ(s2->get_header_value("Content-Type"), tipo);
    EXPECT_FALSE(fs::exists(carpetaAdjuntos() / "chicas" / archivoDe(b["id"])));
  }

  // The reduced copy goes with its attachment.
  EXPECT_EQ(del(url)->status, 204);
  EXPECT_FALSE(fs::exists(chica));
}

}  // namespace
