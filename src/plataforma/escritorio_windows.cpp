/*
 * Runs the notification icon from a detached thread with a hidden window, which receives the
 * icon's clicks, the menu's commands and the news that the taskbar was rebuilt. mostrarBandeja
 * stores the actions before starting that thread; the thread then publishes its window handle and
 * pumps messages. Calls from elsewhere reach the icon through that handle, and do nothing while it
 * is still null. The start-up failure box and the folder opening do not depend on the icon.
 */
#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include <mutex>
#include <thread>

#include "plataforma/archivos.hpp"
#include "plataforma/escritorio.hpp"
#include "plataforma/proceso.hpp"

namespace plataforma {
namespace {

// The icon's messages come to a hidden window of this class (the installer
// and the test helper find it by this name).
constexpr const wchar_t* kClase = L"BrevionBandeja";
// Numbers from WM_APP up are left to applications, so this one cannot clash with a system message.
constexpr UINT kMensajeIcono = WM_APP + 1;
constexpr UINT kIdIcono = 1;

enum Orden : UINT { kAbrir = 1, kConectar, kCopiar, kCarpeta, kSalir };

// Shared by the icon's thread and its callers. `mu` is not recursive: release it before calling
// ponerIcono, ventana or an action.
struct Estado {
  std::mutex mu;
  Bandeja acciones;
  HWND ventana = nullptr;
  UINT explorerNuevo = 0;  // the taskbar was rebuilt: the icon must be added again
};

Estado& estado() {
  static Estado e;
  return e;
}

std::wstring ancho(const std::string& utf8) {
  return ruta(utf8).wstring();
}

template <size_t N>
void copiar(wchar_t (&destino)[N], const std::string& utf8) {
  // Cuts the text to N - 1 units so the terminator fits: a field of 64 keeps at most 63.
  auto w = ancho(utf8);
  if (w.size() >= N) w.resize(N - 1);
  std::copy(w.begin(), w.end(), destino);
  destino[w.size()] = L'\0';
}

// The shell knows the icon by window and id together, so adding, notifying and removing must all
// use this same pair.
NOTIFYICONDATAW datosIcono(HWND w) {
  NOTIFYICONDATAW d{};
  d.cbSize = sizeof d;
  d.hWnd = w;
  d.uID = kIdIcono;
  return d;
}

void ponerIcono(HWND w) {
  auto d = datosIcono(w);
  d.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  d.uCallbackMessage = kMensajeIcono;
  d.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
  if (!d.hIcon) d.hIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(32512));  // IDI_APPLICATION
  {
    std::lock_guard l(estado().mu);
    copiar(d.szTip, estado().acciones.consejo);
  }
  Shell_NotifyIconW(NIM_ADD, &d);
}

// Shown where the mouse is: the system cannot say where the icon sits.
void mostrarMenu(HWND w) {
  HMENU m = CreatePopupMenu();
  AppendMenuW(m, MF_STRING, kAbrir, L"Abrir Brevion");
  AppendMenuW(m, MF_STRING, kConectar, L"Conectar un celular");
  AppendMenuW(m, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(m, MF_STRING, kCopiar, L"Hacer copia ahora");
  AppendMenuW(m, MF_STRING, kCarpeta, L"Abrir carpeta de datos");
  AppendMenuW(m, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(m, MF_STRING, kSalir, L"Salir");
  SetMenuDefaultItem(m, kAbrir, FALSE);
  POINT p{};
  GetCursorPos(&p);
  // Without it the menu stays open after a click elsewhere.
  SetForegroundWindow(w);
  // The choice is not returned here: it reaches `w` as WM_COMMAND, and alMensaje hands it to
  // `ejecutar`.
  TrackPopupMenu(m, TPM_RIGHTBUTTON | TPM_BOTTOMALIGN, p.x, p.y, 0, w, nullptr);
  // An empty message after the menu closes lets the next one open properly; it goes with
  // SetForegroundWindow above.
  PostMessageW(w, WM_NULL, 0, 0);
  DestroyMenu(m);
}

// Copies the action under the lock and calls it after the release, so an action may itself call
// avisarEnBandeja or quitarBandeja, which take the same mutex. An unknown order or an unset action
// does nothing.
void ejecutar(UINT orden) {
  std::function<void()> f;
  {
    std::lock_guard l(estado().mu);
    auto& a = estado().acciones;
    switch (orden) {
      case kAbrir:
        f = a.abrir;
        break;
      case kConectar:
        f = a.conectar;
        break;
      case kCopiar:
        f = a.copiar;
        break;
      case kCarpeta:
        f = a.carpeta;
        break;
      case kSalir:
        f = a.salir;
        break;
      default:
        break;
    }
  }
  if (f) f();
}

LRESULT CALLBACK alMensaje(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == kMensajeIcono) {
    // For this callback the shell puts the mouse message in `lp`.
    switch (LOWORD(lp)) {
      case WM_LBUTTONDBLCLK:
        ejecutar(kAbrir);
        break;
      case WM_RBUTTONUP:
      case WM_CONTEXTMENU:
        mostrarMenu(w);
        break;
      default:
        break;
    }
    return 0;
  }
  if (m == WM_COMMAND) {
    ejecutar(LOWORD(wp));
    return 0;
  }
  // `explorerNuevo` is 0 until registered, and so is WM_NULL, which mostrarMenu posts: the first
  // test keeps the two from matching.
  if (m != 0 && m == estado().explorerNuevo) {
    ponerIcono(w);
    return 0;
  }
  return DefWindowProcW(w, m, wp, lp);
}

void hiloBandeja() {
  HINSTANCE inst = GetModuleHandleW(nullptr);
  WNDCLASSW clase{};
  clase.lpfnWndProc = alMensaje;
  clase.hInstance = inst;
  clase.lpszClassName = kClase;
  if (!RegisterClassW(&clase)) return;
  // An ordinary top-level window, never shown: a message-only window would miss the
  // "TaskbarCreated" broadcast.
  HWND w = CreateWindowExW(0, kClase, L"Brevion", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, inst,
                           nullptr);
  if (!w) return;  // no desktop to show it on
  {
    std::lock_guard l(estado().mu);
    estado().ventana = w;
    estado().explorerNuevo = RegisterWindowMessageW(L"TaskbarCreated");
  }
  ponerIcono(w);
  MSG msg;
  // Both WM_QUIT (0) and an error (-1) end the loop.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

HWND ventana() {
  std::lock_guard l(estado().mu);
  return estado().ventana;
}

}  // namespace

void mostrarBandeja(Bandeja b) {
  {
    std::lock_guard l(estado().mu);
    estado().acciones = std::move(b);
  }
  std::thread(hiloBandeja).detach();
}

void avisarEnBandeja(const std::string& titulo, const std::string& texto) {
  HWND w = ventana();
  if (!w) return;
  auto d = datosIcono(w);
  // Only the notice is marked as changed, so the icon and its tooltip stay as they are.
  d.uFlags = NIF_INFO;
  d.dwInfoFlags = NIIF_INFO;
  copiar(d.szInfoTitle, titulo);
  copiar(d.szInfo, texto);
  Shell_NotifyIconW(NIM_MODIFY, &d);
}

void quitarBandeja() {
  HWND w = ventana();
  if (!w) return;
  auto d = datosIcono(w);
  Shell_NotifyIconW(NIM_DELETE, &d);
}

void avisarFalloArranque(const std::string& texto) {
  if (salidaVisible()) return;
  MessageBoxW(nullptr, ancho(texto).c_str(), L"Brevion no pudo arrancar",
              MB_OK | MB_ICONERROR | MB_SETFOREGROUND | MB_TOPMOST);
}

void abrirCarpeta(const std::filesystem::path& carpeta) {
  ShellExecuteW(nullptr, L"open", carpeta.wstring().c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace plataforma
