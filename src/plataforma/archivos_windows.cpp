/*
 * Carries out the durable file operations on Win32 calls: flushes, moves, bounded reads,
 * create-only writes and an exclusive lock. A failed call's GetLastError value becomes a
 * std::error_code in the system category. New contents can be written and flushed under one name,
 * then given their final name by renombrar, which replaces, or publicarSinReemplazar, which
 * refuses a taken name. Both moves are written through, so the folder sync has nothing to do. A
 * Bloqueo keeps its open handle as an integer, and the lock lasts as long as that handle.
 */
#include <windows.h>

#include <algorithm>

#include "plataforma/archivos.hpp"

namespace fs = std::filesystem;

namespace plataforma {
namespace {

// The last error is kept per thread and later calls may overwrite it, so this must run before any
// other Win32 call, CloseHandle included.
std::error_code ultimoError() {
  return {static_cast<int>(GetLastError()), std::system_category()};
}

// Sharing delete access lets another handle rename or remove the file while it is open here;
// without it that would be a sharing violation.
constexpr DWORD kCompartir = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Closes the handle keeping the first error that came before.
std::error_code cerrar(HANDLE h, std::error_code antes) {
  if (!CloseHandle(h) && !antes) return ultimoError();
  return antes;
}

}  // namespace

// OPEN_EXISTING makes a missing file an error instead of creating an empty one.
std::error_code sincronizarArchivo(const fs::path& ruta) {
  // Flushing needs a handle opened for writing.
  HANDLE h = CreateFileW(ruta.c_str(), GENERIC_WRITE, kCompartir, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return ultimoError();
  std::error_code e;
  if (!FlushFileBuffers(h)) e = ultimoError();
  CloseHandle(h);
  return e;
}

// The file system keeps a folder's names with the files themselves; the
// renames below are written through.
void sincronizarCarpeta(const fs::path&) {}

std::error_code renombrar(const fs::path& desde, const fs::path& hacia) {
  if (!MoveFileExW(desde.c_str(), hacia.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return ultimoError();
  return {};
}

ArchivoLeido leerArchivoChico(const fs::path& ruta, size_t maximo) {
  ArchivoLeido r;
  DWORD atributos = GetFileAttributesW(ruta.c_str());
  if (atributos == INVALID_FILE_ATTRIBUTES) {
    DWORD e = GetLastError();
    // A missing parent folder counts as a missing file too. The error code is filled in even for
    // NoExiste, so callers must look at the state first.
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND)
      r.estado = ArchivoLeido::Estado::NoExiste;
    r.error = {static_cast<int>(e), std::system_category()};
    return r;
  }
  if (atributos & FILE_ATTRIBUTE_DIRECTORY) {
    r.estado = ArchivoLeido::Estado::NoEsArchivo;
    return r;
  }
  HANDLE h = CreateFileW(ruta.c_str(), GENERIC_READ, kCompartir, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    // The file can vanish between the attribute query and this open.
    if (e == ERROR_FILE_NOT_FOUND) r.estado = ArchivoLeido::Estado::NoExiste;
    r.error = {static_cast<int>(e), std::system_category()};
    return r;
  }
  // Names of devices and pipes can be opened like files; only something on a disk is read.
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    r.estado = ArchivoLeido::Estado::NoEsArchivo;
    return r;
  }
  r.datos.resize(maximo);
  size_t total = 0;
  while (total < r.datos.size()) {
    DWORD n = 0;
    // ReadFile counts in 32 bits, so requests are capped at 1 MiB: 2.5 MiB takes reads of 1, 1 and
    // 0.5 MiB.
    DWORD pedir = static_cast<DWORD>(std::min<size_t>(r.datos.size() - total, 1 << 20));
    if (!ReadFile(h, r.datos.data() + total, pedir, &n, nullptr)) {
      // The argument is evaluated before cerrar closes the handle, so the read's own error is the
      // one returned.
      r.error = cerrar(h, ultimoError());
      r.datos.clear();
      return r;
    }
    // A successful read of zero bytes is the end of the file.
    if (n == 0) break;
    total += n;
  }
  CloseHandle(h);
  r.datos.resize(total);
  r.estado = ArchivoLeido::Estado::Leido;
  return r;
}

// A file made in the user's own folders inherits an access list that leaves
// other users out; nothing else is narrowed here.
std::error_code crearArchivoPrivado(const fs::path& ruta, std::span<const unsigned char> datos) {
  // CREATE_NEW fails when the name exists, and share mode 0 keeps everyone else from opening the
  // file until it is closed.
  HANDLE h = CreateFileW(ruta.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return ultimoError();
  std::error_code e;
  size_t total = 0;
  while (!e && total < datos.size()) {
    DWORD n = 0;
    DWORD pedir = static_cast<DWORD>(std::min<size_t>(datos.size() - total, 1 << 20));
    if (!WriteFile(h, datos.data() + total, pedir, &n, nullptr))
      e = ultimoError();
    else
      total += n;
  }
  if (!e && !FlushFileBuffers(h)) e = ultimoError();
  return cerrar(h, e);
}

// Moving without the replace flag refuses an existing name.
std::error_code publicarSinReemplazar(const fs::path& desde, const fs::path& hacia) {
  if (MoveFileExW(desde.c_str(), hacia.c_str(), MOVEFILE_WRITE_THROUGH)) return {};
  DWORD e = GetLastError();
  if (e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS)
    return std::make_error_code(std::errc::file_exists);
  return {static_cast<int>(e), std::system_category()};
}

Bloqueo Bloqueo::tomar(const fs::path& archivo) {
  // OPEN_ALWAYS creates the lock file on first use and opens it as it is afterwards.
  HANDLE h = CreateFileW(archivo.c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Bloqueo(Estado::Error, kNinguno);
  OVERLAPPED o{};
  // Locks one byte at offset 0, taken from the zeroed OVERLAPPED; a range past the end can be
  // locked, so an empty file will do.
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &o)) {
    bool ocupado = GetLastError() == ERROR_LOCK_VIOLATION;
    CloseHandle(h);
    return Bloqueo(ocupado ? Estado::Ocupado : Estado::Error, kNinguno);
  }
  return Bloqueo(Estado::Tomado, reinterpret_cast<std::intptr_t>(h));
}

Bloqueo::~Bloqueo() {
  // Closing the handle gives up the lock. A moved-from object holds kNinguno and closes nothing.
  if (h_ != kNinguno) CloseHandle(reinterpret_cast<HANDLE>(h_));
}

}  // namespace plataforma
