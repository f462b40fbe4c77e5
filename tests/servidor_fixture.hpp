#pragma once
// Runs the real server in-process on 127.0.0.1 with a port of its own and a
// fresh data folder, and talks HTTP to it.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "db/db.hpp"
#include "embebidos.hpp"
#include "server/http.hpp"
#include "server/plantillas.hpp"
#include "server/server.hpp"

namespace fs = std::filesystem;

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

class ServidorTest : public ::testing::Test {
 protected:
  CarpetaTemporal carpeta;
  std::unique_ptr<db::DB> base;
  std::unique_ptr<server::Server> srv;
  std::unique_ptr<server::ServidorHTTP> http;
  std::thread hilo;
  int puerto = 0;

  // Lets a test adjust what start-up would hand to the server.
  virtual void ajustarConfig(server::Config&) {}
  // The address to listen on; all interfaces when a test talks from the LAN.
  virtual std::string anfitrion() const { return "127.0.0.1"; }

  void SetUp() override {
    auto d = db::DB::Open((carpeta.ruta / "taller.db").string());
    ASSERT_TRUE(d.has_value()) << d.error().texto;
    base = std::move(*d);
    server::Config cfg;
    cfg.db = base.get();
    cfg.estaticos = embebidos::web();
    cfg.info.Taller = "Taller de prueba";
    cfg.codigoAcceso = "ABC234";
    cfg.carpetaDatos = carpeta.ruta.string();
    auto plantillas = server::documentos::Plantillas::Preparar(embebidos::plantillas());
    ASSERT_TRUE(plantillas.has_value()) << plantillas.error().texto;
    cfg.plantillas = *plantillas;
    ajustarConfig(cfg);
    srv = std::make_unique<server::Server>(std::move(cfg));
    http = server::construirHTTP(*srv);
    puerto = http->enlazar(anfitrion(), 0);
    ASSERT_GT(puerto, 0);
    hilo = std::thread([this] { http->listen_after_bind(); });
    while (!http->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  void TearDown() override {
    if (http) http->stop();
    if (hilo.joinable()) hilo.join();
  }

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
};
