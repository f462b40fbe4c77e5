#pragma once
// Runs the real server in-process on 127.0.0.1 with a port of its own and a
// fresh data folder, and talks HTTP to it.
#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/programa.hpp"
#include "db/db.hpp"
#include "server/server.hpp"

namespace fs = std::filesystem;

inline bool tiene(const std::string& s, const std::string& parte) {
  return s.find(parte) != std::string::npos;
}

// A folder under the system's temp folder, removed with the object.
struct CarpetaTemporal {
  fs::path ruta;
  CarpetaTemporal() {
    std::random_device rd;
    ruta =
        fs::temp_directory_path() / ("brevion-test-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(ruta);
  }
  ~CarpetaTemporal() {
    std::error_code ec;
    fs::remove_all(ruta, ec);
  }
};

// The program as `main` builds it (app::Programa::abrir), without a backup
// timer, with a fixed access code and serving on a port of its own.
class ServidorTest : public ::testing::Test {
 protected:
  CarpetaTemporal carpeta;
  std::unique_ptr<app::Programa> programa;
  db::DB* base = nullptr;         // the program's database
  server::Server* srv = nullptr;  // its service object
  int puerto = 0;

  // Lets a test adjust what start-up decides.
  virtual void ajustarArranque(app::Arranque&) {}
  // The address to listen on; all interfaces when a test talks from the LAN.
  virtual std::string anfitrion() const { return "127.0.0.1"; }

  void SetUp() override {
    app::Arranque a;
    a.carpeta = carpeta.ruta.string();
    a.info.Taller = "Taller de prueba";
    a.codigoAcceso = "ABC234";
    ajustarArranque(a);
    auto p = app::Programa::abrir(std::move(a));
    ASSERT_TRUE(p.has_value()) << p.error().texto;
    programa = std::move(*p);
    base = &programa->base();
    srv = &programa->servidor();
    puerto = programa->enlazar(anfitrion(), 0);
    ASSERT_GT(puerto, 0);
    programa->servir();
  }

  void TearDown() override { programa.reset(); }

  httplib::Client cliente() const {
    httplib::Client c("127.0.0.1", puerto);
    c.set_read_timeout(30, 0);
    return c;
  }
  httplib::Result get(const std::string& ruta, const httplib::Headers& h = {}) {
    return cliente().Get(ruta, h);
  }
  httplib::Result post(const std::string& ruta, const std::string& cuerpo,
                       const std::string& tipo = "application/json") {
    return cliente().Post(ruta, cuerpo, tipo);
  }
  httplib::Result put(const std::string& ruta, const std::string& cuerpo,
                      const std::string& tipo = "application/json") {
    return cliente().Put(ruta, cuerpo, tipo);
  }
  httplib::Result del(const std::string& ruta) { return cliente().Delete(ruta); }

  // An order taken through the API: a phone, with `campos` over it (and
  // `costo`, if given, unless they have one); its answer, or an empty object.
  nlohmann::json crearOrden(const nlohmann::json& campos, std::optional<double> costo = {}) {
    nlohmann::json o = {{"equipo", "Celular"}};
    if (costo) o["costo"] = *costo;
    o.update(campos);
    auto r = post("/api/ordenes", o.dump());
    EXPECT_TRUE(r && r->status == 201) << (r ? r->body : "sin respuesta");
    return r && r->status == 201 ? nlohmann::json::parse(r->body) : nlohmann::json::object();
  }

  // A page's body, which must come with 200.
  std::string pagina(const std::string& ruta) {
    auto r = get(ruta);
    EXPECT_TRUE(r) << ruta;
    if (!r) return {};
    EXPECT_EQ(r->status, 200) << ruta << ": " << r->body;
    return r->body;
  }
  // A printable document's route and what it must answer: 200 with a fresh
  // HTML page, or an error status with that plain-text body.
  struct CasoDocumento {
    std::string ruta;
    int status;
    std::string cuerpo;  // for errors
  };
  void comprobarDocumentos(const std::vector<CasoDocumento>& casos) {
    for (const auto& c : casos) {
      auto r = get(c.ruta);
      ASSERT_TRUE(r) << c.ruta;
      EXPECT_EQ(r->status, c.status) << c.ruta;
      if (c.status == 200) {
        EXPECT_EQ(r->get_header_value("Content-Type"), "text/html; charset=utf-8") << c.ruta;
        EXPECT_EQ(r->get_header_value("Cache-Control"), "no-store") << c.ruta;
        EXPECT_TRUE(r->body.starts_with("<!doctype html>")) << c.ruta;
      } else {
        EXPECT_EQ(r->body, c.cuerpo) << c.ruta;
        EXPECT_TRUE(r->get_header_value("Content-Type").starts_with("text/plain")) << c.ruta;
      }
    }
  }
  // Saves the shop's settings through the API.
  void ajustes(const nlohmann::json& t) {
    auto r = put("/api/ajustes", t.dump());
    ASSERT_TRUE(r && r->status == 200) << (r ? r->body : "");
  }

  // One request of an error table and the error it must get.
  struct CasoError {
    std::string metodo, ruta, cuerpo;
    int status;
    std::string error;
  };
  // Sends each case; its answer must be that status with {"error": …} alone.
  void comprobarErrores(const std::vector<CasoError>& casos) {
    for (const auto& c : casos) {
      auto cli = cliente();
      auto r = c.metodo == "POST"  ? cli.Post(c.ruta, c.cuerpo, "application/json")
               : c.metodo == "PUT" ? cli.Put(c.ruta, c.cuerpo, "application/json")
               : c.metodo == "GET" ? cli.Get(c.ruta)
                                   : cli.Delete(c.ruta);
      std::string caso = c.metodo + " " + c.ruta + " " + c.cuerpo;
      ASSERT_TRUE(r) << caso;
      EXPECT_EQ(r->status, c.status) << caso;
      EXPECT_EQ(nlohmann::json::parse(r->body, nullptr, false),
                nlohmann::json({{"error", c.error}}))
          << caso;
    }
  }
};
