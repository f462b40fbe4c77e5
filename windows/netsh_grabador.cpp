// Test helper: stands in for netsh.exe in a Wine prefix (whose own netsh
// makes no firewall rule) and appends each command line it is given, one a
// line, to netsh.log beside itself; it answers with success.
#include <windows.h>

#include <string>

int main() {
  std::wstring ruta(MAX_PATH, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, ruta.data(), static_cast<DWORD>(ruta.size()));
  ruta.resize(n);
  ruta = ruta.substr(0, ruta.find_last_of(L'\\') + 1) + L"netsh.log";
  std::wstring linea = GetCommandLineW();
  linea += L"\r\n";
  int bytes = WideCharToMultiByte(CP_UTF8, 0, linea.data(), static_cast<int>(linea.size()), nullptr,
                                  0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, linea.data(), static_cast<int>(linea.size()), utf8.data(), bytes,
                      nullptr, nullptr);
  HANDLE f = CreateFileW(ruta.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return 1;
  DWORD escritos = 0;
  WriteFile(f, utf8.data(), static_cast<DWORD>(utf8.size()), &escritos, nullptr);
  CloseHandle(f);
  return 0;
}
