#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "plataforma/proceso.hpp"

namespace fs = std::filesystem;

namespace plataforma {
namespace {

// Whoever asked to end: called once, however many ways the request comes in.
struct Cierre {
  std::mutex mu;
  std::condition_variable cv;
  std::function<void()> alLlegar;
  bool pedido = false;
  bool terminado = false;
};

Cierre& cierre() {
  static Cierre c;
  return c;
}

void pedirCierre() {
  auto& c = cierre();
  std::function<void()> f;
  {
    std::lock_guard l(c.mu);
    if (c.pedido) return;
    c.pedido = true;
    f = c.alLlegar;
  }
  if (f) f();
}

// Windows ends the process once the handler or the session message returns:
// wait for the orderly shutdown (its own drain is 5 s) before giving way.
void esperarCierre() {
  auto& c = cierre();
  std::unique_lock l(c.mu);
  c.cv.wait_for(l, std::chrono::seconds(8), [&] { return c.terminado; });
}

BOOL WINAPI alControlDeConsola(DWORD tipo) {
  switch (tipo) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      pedirCierre();
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      pedirCierre();
      esperarCierre();
      return TRUE;
    default:
      return FALSE;
  }
}

LRESULT CALLBACK alMensaje(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      if (wp) {
        pedirCierre();
        esperarCierre();
      }
      return 0;
    case WM_CLOSE:
      pedirCierre();
      return 0;
    default:
      return DefWindowProcW(w, m, wp, lp);
  }
}

// A windowless program is told of log-off and shutdown only through a
// top-level window: a hidden one, with its own message loop.
void ventanaOculta() {
  HINSTANCE inst = GetModuleHandleW(nullptr);
  WNDCLASSW clase{};
  clase.lpfnWndProc = alMensaje;
  clase.hInstance = inst;
  clase.lpszClassName = L"BrevionSesion";
  if (!RegisterClassW(&clase)) return;
  HWND w = CreateWindowExW(0, clase.lpszClassName, L"Brevion", WS_OVERLAPPED, 0, 0, 0, 0, nullptr,
                           nullptr, inst, nullptr);
  if (!w) return;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

}  // namespace

// A program run from a temporary folder keeps its data in the working folder.
fs::path dirEjecutable() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return ".";
    if (n < buf.size()) {
      buf.resize(n);
      break;
    }
    if (buf.size() >= 32768) return ".";
    buf.resize(buf.size() * 2);
  }
  auto carpeta = fs::path(buf).parent_path();
  if (!esCarpetaTemporal(carpeta)) return carpeta;
  std::error_code ec;
  auto trabajo = fs::current_path(ec);
  return ec ? fs::path(".") : trabajo;
}

void abrirNavegador(const std::string& url) {
  int n = MultiByteToWideChar(CP_UTF8, 0, url.data(), static_cast<int>(url.size()), nullptr, 0);
  std::wstring ancha(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, url.data(), static_cast<int>(url.size()), ancha.data(), n);
  std::wstring cmd = L"rundll32 url.dll,FileProtocolHandler " + ancha;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                     nullptr, &si, &pi)) {
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
  }
}

void prepararConsola() {
  SetConsoleOutputCP(CP_UTF8);
}

bool salidaVisible() {
  HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

long idProceso() {
  return static_cast<long>(GetCurrentProcessId());
}

void bloquearSenales() {}

void alRecibirSenal(std::function<void()> alLlegar) {
  {
    auto& c = cierre();
    std::lock_guard l(c.mu);
    c.alLlegar = std::move(alLlegar);
  }
  SetConsoleCtrlHandler(alControlDeConsola, TRUE);
  std::thread(ventanaOculta).detach();
}

void cierreTerminado() {
  auto& c = cierre();
  {
    std::lock_guard l(c.mu);
    c.terminado = true;
  }
  c.cv.notify_all();
}

}  // namespace plataforma
