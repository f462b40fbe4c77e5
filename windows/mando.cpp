// Test helper: speaks to a running brevion.exe the way Windows and the user
// do, through its hidden windows.
//   mando fin-de-sesion   WM_QUERYENDSESSION, then WM_ENDSESSION (log-off)
//   mando menu            the tray icon's right click: opens its menu
//   mando orden <n>       the tray menu's item n, as its click sends it
//   mando hay <clase>     whether a window of that class exists (exit 0/1)
//   mando texto <clase>   prints its caption and its controls' texts (UTF-8)
//   mando cerrar <clase>  asks it to close (WM_CLOSE)
// Exit status: 0 done, 1 no such window, 2 bad use.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr UINT kMensajeIcono = WM_APP + 1;

HWND buscar(const wchar_t* clase) {
  return FindWindowW(clase, nullptr);
}

int finDeSesion() {
  HWND w = buscar(L"BrevionSesion");
  if (!w) return 1;
  DWORD_PTR respuesta = 0;
  SendMessageTimeoutW(w, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, 10000, &respuesta);
  std::printf("WM_QUERYENDSESSION: %s\n", respuesta ? "TRUE" : "FALSE");
  // Returns once the program has ended in order, as Windows waits for it.
  SendMessageTimeoutW(w, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL, 20000, &respuesta);
  return 0;
}

void imprimir(HWND w) {
  wchar_t texto[2048];
  int n = GetWindowTextW(w, texto, 2048);
  char utf8[8192];
  int m = WideCharToMultiByte(CP_UTF8, 0, texto, n, utf8, sizeof utf8, nullptr, nullptr);
  std::fwrite(utf8, 1, static_cast<size_t>(m), stdout);
  std::fputc('\n', stdout);
}

BOOL CALLBACK imprimirHijo(HWND w, LPARAM) {
  imprimir(w);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string orden = argv[1];
  if (orden == "fin-de-sesion") return finDeSesion();
  if (orden == "menu" || orden == "orden") {
    HWND w = buscar(L"BrevionBandeja");
    if (!w) return 1;
    if (orden == "menu") return PostMessageW(w, kMensajeIcono, 1, WM_RBUTTONUP) ? 0 : 1;
    if (argc < 3) return 2;
    return PostMessageW(w, WM_COMMAND, static_cast<WPARAM>(std::atoi(argv[2])), 0) ? 0 : 1;
  }
  if (argc >= 3 && (orden == "hay" || orden == "texto" || orden == "cerrar")) {
    std::wstring clase(argv[2], argv[2] + std::char_traits<char>::length(argv[2]));
    HWND w = buscar(clase.c_str());
    if (!w) return 1;
    if (orden == "texto") {
      imprimir(w);
      EnumChildWindows(w, imprimirHijo, 0);
    }
    if (orden == "cerrar") PostMessageW(w, WM_CLOSE, 0, 0);
    return 0;
  }
  return 2;
}
