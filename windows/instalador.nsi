; Brevion's installer: the program under Program Files, the data in a folder
; every user of the PC can write (ProgramData\Brevion), shortcuts, start with
; Windows, a firewall rule for private networks. Built by windows/empaquetar:
;   makensis -DVERSION=x.y.z -DEXE=<brevion.exe> -DSALIDA=<installer.exe> instalador.nsi
; Silent with /S (everything on by default); /PUERTO=n serves on another port
; than 8080, for a PC where another program holds it (kept for upgrades).
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "WinMessages.nsh"
!include "Sections.nsh"
!include "FileFunc.nsh"

!ifndef VERSION
  !error "falta -DVERSION"
!endif

!define PRODUCTO "Brevion"
!define CLAVE_PRODUCTO "Software\Brevion"
!define CLAVE_DESINSTALAR "Software\Microsoft\Windows\CurrentVersion\Uninstall\Brevion"
!define CLAVE_INICIO "Software\Microsoft\Windows\CurrentVersion\Run"
!define REGLA "Brevion"

Name "${PRODUCTO} ${VERSION}"
OutFile "${SALIDA}"
InstallDir "$PROGRAMFILES64\Brevion"
BrandingText "${PRODUCTO} ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1034 "ProductName" "${PRODUCTO}"
VIAddVersionKey /LANG=1034 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1034 "FileDescription" "Instalador de Brevion"
VIAddVersionKey /LANG=1034 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1034 "LegalCopyright" "Brevion"

Var Datos
Var Argumentos  ; what the shortcuts and the start-up entry pass to brevion.exe

!define MUI_ICON "brevion.ico"
!define MUI_UNICON "brevion.ico"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_TITLE "Brevion quedó instalado"
!define MUI_FINISHPAGE_TEXT "Brevion ya funciona en esta PC y se abrirá solo al encender Windows.$\r$\n$\r$\nLos datos del taller (órdenes, clientes, fotos y copias) se guardan en:$\r$\n$Datos$\r$\n$\r$\nLos celulares del taller se conectan desde «Conectar un celular», en el icono de Brevion junto al reloj."
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Abrir Brevion ahora"
!define MUI_FINISHPAGE_RUN_FUNCTION AbrirBrevion

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Spanish"

; Ends a running Brevion in order (its "Salir": the same shutdown as a
; log-off) and waits for the process, so that its files can be replaced.
!macro DetenerBrevion
  FindWindow $0 "BrevionSesion"
  ${If} $0 <> 0
    DetailPrint "Cerrando Brevion..."
    System::Call 'user32::GetWindowThreadProcessId(p r0, *i .r1) i'
    System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i r1) p .r2'
    SendMessage $0 ${WM_CLOSE} 0 0 /TIMEOUT=5000
    ${If} $2 <> 0
      System::Call 'kernel32::WaitForSingleObject(p r2, i 20000) i'
      System::Call 'kernel32::CloseHandle(p r2)'
    ${EndIf}
  ${EndIf}
!macroend

Function .onInit
  SetShellVarContext all
  SetRegView 64
  StrCpy $Datos "$APPDATA\Brevion"
  ; An upgrade keeps the folder chosen at the first install.
  ReadRegStr $0 HKLM "${CLAVE_PRODUCTO}" "CarpetaDatos"
  ${If} $0 != ""
    StrCpy $Datos $0
  ${EndIf}
  ReadRegStr $0 HKLM "${CLAVE_PRODUCTO}" "CarpetaPrograma"
  ${If} $0 != ""
    StrCpy $INSTDIR $0
  ${EndIf}
  StrCpy $Argumentos '-data "$Datos"'
  ${GetParameters} $1
  ClearErrors
  ${GetOptions} $1 "/PUERTO=" $0
  ${If} ${Errors}
    ReadRegStr $0 HKLM "${CLAVE_PRODUCTO}" "Puerto"
  ${EndIf}
  ${If} $0 != ""
    IntOp $0 $0 + 0
    StrCpy $Argumentos '$Argumentos -port $0'
    WriteRegStr HKLM "${CLAVE_PRODUCTO}" "Puerto" "$0"
  ${EndIf}
FunctionEnd

Function AbrirBrevion
  ; A second start finds Brevion running and only opens the browser.
  Exec '"$INSTDIR\brevion.exe" $Argumentos'
FunctionEnd

Section "Brevion" SecPrograma
  SectionIn RO
  !insertmacro DetenerBrevion
  SetOutPath "$INSTDIR"
  ClearErrors
  File "/oname=brevion.exe" "${EXE}"
  ${If} ${Errors}
    MessageBox MB_ICONSTOP "No se pudo reemplazar brevion.exe. Cierre Brevion (icono junto al reloj, «Salir») y vuelva a ejecutar el instalador." /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
  WriteUninstaller "$INSTDIR\desinstalar.exe"

  ; The data folder, writable by every user of the PC (Users: modify).
  CreateDirectory "$Datos"
  nsExec::Exec '"$SYSDIR\icacls.exe" "$Datos" /grant *S-1-5-32-545:(OI)(CI)M'
  Pop $0

  CreateShortcut "$SMPROGRAMS\Brevion.lnk" "$INSTDIR\brevion.exe" '$Argumentos' "$INSTDIR\brevion.exe" 0
  CreateShortcut "$DESKTOP\Brevion.lnk" "$INSTDIR\brevion.exe" '$Argumentos' "$INSTDIR\brevion.exe" 0

  ; Phones on the shop's Wi-Fi reach it without a prompt; nothing is opened
  ; on public networks. The old rule goes first, so upgrades leave one.
  nsExec::Exec '"$SYSDIR\netsh.exe" advfirewall firewall delete rule name="${REGLA}"'
  Pop $0
  nsExec::Exec '"$SYSDIR\netsh.exe" advfirewall firewall add rule name="${REGLA}" dir=in action=allow program="$INSTDIR\brevion.exe" enable=yes profile=private'
  Pop $0
  ${If} $0 != 0
    DetailPrint "No se pudo añadir la regla del cortafuegos ($0)."
  ${EndIf}

  WriteRegStr HKLM "${CLAVE_PRODUCTO}" "CarpetaDatos" "$Datos"
  WriteRegStr HKLM "${CLAVE_PRODUCTO}" "CarpetaPrograma" "$INSTDIR"
  WriteRegStr HKLM "${CLAVE_DESINSTALAR}" "DisplayName" "Brevion"
  WriteRegStr HKLM "${CLAVE_DESINSTALAR}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${CLAVE_DESINSTALAR}" "Publisher" "Brevion"
  WriteRegStr HKLM "${CLAVE_DESINSTALAR}" "DisplayIcon" "$INSTDIR\brevion.exe"
  WriteRegStr HKLM "${CLAVE_DESINSTALAR}" "UninstallString" '"$INSTDIR\desinstalar.exe"'
  WriteRegStr HKLM "${CLAVE_DESINSTALAR}" "QuietUninstallString" '"$INSTDIR\desinstalar.exe" /S'
  WriteRegDWORD HKLM "${CLAVE_DESINSTALAR}" "NoModify" 1
  WriteRegDWORD HKLM "${CLAVE_DESINSTALAR}" "NoRepair" 1
SectionEnd

Section "Iniciar Brevion con Windows" SecInicio
  ; At log-on, without opening the browser: the phones find the PC at once.
  WriteRegStr HKLM "${CLAVE_INICIO}" "Brevion" '"$INSTDIR\brevion.exe" $Argumentos -abrir=false'
  Exec '"$INSTDIR\brevion.exe" $Argumentos -abrir=false'
SectionEnd

Section "-sin inicio"
  ${IfNot} ${SectionIsSelected} ${SecInicio}
    DeleteRegValue HKLM "${CLAVE_INICIO}" "Brevion"
  ${EndIf}
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecPrograma} "El programa, sus accesos directos y el permiso del cortafuegos para las redes privadas."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecInicio} "Brevion arranca al iniciar sesión, sin abrir el navegador, para que los celulares encuentren la PC en cuanto se enciende."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Function un.onInit
  SetShellVarContext all
  SetRegView 64
  ReadRegStr $Datos HKLM "${CLAVE_PRODUCTO}" "CarpetaDatos"
FunctionEnd

; Removes the program, its shortcuts, start-up entry and firewall rule; the
; data folder stays.
Section "Uninstall"
  !insertmacro DetenerBrevion
  nsExec::Exec '"$SYSDIR\netsh.exe" advfirewall firewall delete rule name="${REGLA}" program="$INSTDIR\brevion.exe"'
  Pop $0
  DeleteRegValue HKLM "${CLAVE_INICIO}" "Brevion"
  Delete "$SMPROGRAMS\Brevion.lnk"
  Delete "$DESKTOP\Brevion.lnk"
  Delete "$INSTDIR\brevion.exe"
  Delete "$INSTDIR\desinstalar.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${CLAVE_DESINSTALAR}"
  DeleteRegKey HKLM "${CLAVE_PRODUCTO}"
  ${If} $Datos != ""
    MessageBox MB_ICONINFORMATION "Brevion se desinstaló. Los datos del taller siguen en$\r$\n$Datos$\r$\npor si vuelve a instalarlo o quiere llevarlos a otra PC." /SD IDOK
  ${EndIf}
SectionEnd
