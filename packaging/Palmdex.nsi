; Palmdex installer.
;
;   makensis -DSTAGE=<folder> -DOUTFILE=<setup.exe> -DVERSION=<x.y.z> -DSIGN=<tools/sign.sh>
;            [-DTARGET=x86-unicode|amd64-unicode] Palmdex.nsi
;
; STAGE holds the files to ship: Palmdex.exe, Hoistel.exe, Strokewatch.dll, Palmdex.ini (the
; sample settings), README.ja.txt and README.en.txt. The program files go to Program Files,
; the only kind of place where Windows grants Hoistel the UI access its manifest asks for.
; Palmdex reads and writes Palmdex.ini in its working directory, so every shortcut starts it
; through Hoistel in the user's own settings folder, %APPDATA%\Palmdex, which the installer
; creates with the sample settings when it is missing. The uninstaller removes all it added
; but that folder: the settings are the user's.
;
; SIGN is run on the installer and on the uninstaller once each is written; it signs them
; when a certificate is given through its settings and otherwise says they are unsigned.

!ifndef STAGE
  !error "STAGE is not defined (see the top of this script)"
!endif
!ifndef OUTFILE
  !error "OUTFILE is not defined (see the top of this script)"
!endif
!ifndef VERSION
  !error "VERSION is not defined (see the top of this script)"
!endif
!ifndef SIGN
  !error "SIGN is not defined (see the top of this script)"
!endif
; The shipped installer is 32-bit like the program; the 64-bit stub serves tests under a
; 64-bit-only Wine.
!ifndef TARGET
  !define TARGET x86-unicode
!endif
Target ${TARGET}

!define APP Palmdex
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP}"
!define SETTINGS_DIR "$APPDATA\${APP}"

!finalize '"${SIGN}" "%1"' = 0
!uninstfinalize '"${SIGN}" "%1"' = 0

Name "${APP}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES\${APP}"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${APP}"
VIAddVersionKey /LANG=0 "FileDescription" "${APP} Setup"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "Palmdex developers"

!include "MUI2.nsh"
!include "LogicLib.nsh"

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Japanese"
!insertmacro MUI_LANGUAGE "English"

LangString SecProgramName ${LANG_JAPANESE} "Palmdex 本体とスタートメニュー"
LangString SecProgramName ${LANG_ENGLISH} "Palmdex and its Start-menu shortcut"
LangString SecLogonName ${LANG_JAPANESE} "ログオン時に起動する"
LangString SecLogonName ${LANG_ENGLISH} "Start at logon"
; Shortcut file names do not depend on the language, so the uninstaller finds them whichever
; language it runs in.
LangString ReadmeFile ${LANG_JAPANESE} "README.ja.txt"
LangString ReadmeFile ${LANG_ENGLISH} "README.en.txt"

; Files are replaced only once a running Palmdex has ended: closing its window makes it hand
; the touch panel back to the driver first.
!macro CloseRunningPalmdex
  FindWindow $0 "${APP}" "${APP}"
  ${If} $0 <> 0
    SendMessage $0 ${WM_CLOSE} 0 0 /TIMEOUT=5000
    Sleep 500
  ${EndIf}
!macroend

Function .onInit
  SetShellVarContext current
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section "!$(SecProgramName)" SecProgram
  SectionIn RO
  !insertmacro CloseRunningPalmdex

  SetOutPath "$INSTDIR"
  File "${STAGE}\Palmdex.exe"
  File "${STAGE}\Hoistel.exe"
  File "${STAGE}\Strokewatch.dll"
  File "${STAGE}\README.ja.txt"
  File "${STAGE}\README.en.txt"
  ; The pristine sample stays beside the program for reference.
  File "/oname=Palmdex.sample.ini" "${STAGE}\Palmdex.ini"
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  ; The user's settings: created once, never overwritten.
  CreateDirectory "${SETTINGS_DIR}"
  ${IfNot} ${FileExists} "${SETTINGS_DIR}\Palmdex.ini"
    CopyFiles /SILENT "$INSTDIR\Palmdex.sample.ini" "${SETTINGS_DIR}\Palmdex.ini"
  ${EndIf}

  ; Hoistel takes its whole command line as the program's path, so the path goes unquoted.
  ; CreateShortCut uses $OUTDIR as the working directory.
  SetOutPath "${SETTINGS_DIR}"
  CreateDirectory "$SMPROGRAMS\${APP}"
  CreateShortCut "$SMPROGRAMS\${APP}\${APP}.lnk" "$INSTDIR\Hoistel.exe" "$INSTDIR\Palmdex.exe" \
      "$INSTDIR\Palmdex.exe" 0
  CreateShortCut "$SMPROGRAMS\${APP}\Palmdex.ini.lnk" "${SETTINGS_DIR}\Palmdex.ini"
  CreateShortCut "$SMPROGRAMS\${APP}\README.lnk" "$INSTDIR\$(ReadmeFile)"
  SetOutPath "$INSTDIR"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${APP}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Palmdex.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${APP}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; A shortcut in the Startup folder rather than a Run entry: only a shortcut carries the working
; directory that chooses the settings file.
Section "$(SecLogonName)" SecLogon
  SetOutPath "${SETTINGS_DIR}"
  CreateShortCut "$SMSTARTUP\${APP}.lnk" "$INSTDIR\Hoistel.exe" "$INSTDIR\Palmdex.exe" \
      "$INSTDIR\Palmdex.exe" 0
  SetOutPath "$INSTDIR"
SectionEnd

Section "Uninstall"
  !insertmacro CloseRunningPalmdex

  Delete "$SMSTARTUP\${APP}.lnk"
  Delete "$SMPROGRAMS\${APP}\${APP}.lnk"
  Delete "$SMPROGRAMS\${APP}\Palmdex.ini.lnk"
  Delete "$SMPROGRAMS\${APP}\README.lnk"
  RMDir "$SMPROGRAMS\${APP}"

  Delete "$INSTDIR\Palmdex.exe"
  Delete "$INSTDIR\Hoistel.exe"
  Delete "$INSTDIR\Strokewatch.dll"
  Delete "$INSTDIR\README.ja.txt"
  Delete "$INSTDIR\README.en.txt"
  Delete "$INSTDIR\Palmdex.sample.ini"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"

  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ; ${SETTINGS_DIR} stays: it holds the user's settings.
SectionEnd
