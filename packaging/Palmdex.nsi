; Palmdex installer.
;
;   makensis -INPUTCHARSET UTF8 -DSTAGE=<folder> -DOUTFILE=<setup.exe> -DVERSION=<x.y.z>
;            -DSIGN=<tools/sign.sh> [-DUNSIGNED] [-DTARGET=x86-unicode|amd64-unicode] Palmdex.nsi
;
; STAGE holds the files to ship: Palmdex.exe, Hoistel.exe, Strokewatch.dll, Palmdex.ini and
; Palmdex.ja.ini (the sample settings, English and Japanese), README.ja.txt and README.en.txt.
; The script is UTF-8 with a byte-order mark, so its Japanese texts survive whatever the build
; machine's locale, and the installer is a Unicode one, so they show on every Windows whatever
; its code page.
;
; Per machine: the program goes to Program Files, the shortcuts to every user's Start menu
; (and, when chosen, every user's Startup folder). Palmdex reads and writes Palmdex.ini in its
; working directory, so every shortcut starts it in the user's own %APPDATA%\Palmdex, which
; each user gets with the sample settings before their first start: the installer registers
; UserSetup.exe as an Active Setup step, which Windows runs once for every user at their next
; logon, and runs it at once for the account the installer runs as (an administrator's, when a
; standard user typed an administrator's password: that user gets the folder at the next
; logon). The uninstaller removes all it added and keeps every user's settings.
;
; Signed (the default), the shortcuts start Palmdex through Hoistel, which gives it UI access;
; Windows grants that only to a signed Hoistel under Program Files, so the folder must lie
; there. With UNSIGNED, Windows would refuse to start Hoistel at all: the installer leaves it
; out and the shortcuts start Palmdex.exe directly, without UI access, in any folder.
;
; SIGN is run on the installer, the uninstaller and UserSetup.exe once each is written; it
; signs them when a certificate is given through its settings and otherwise says they are
; unsigned.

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
Unicode true
; The shipped installer is 32-bit like the program.
!ifndef TARGET
  !define TARGET x86-unicode
!endif
Target ${TARGET}

!define APP Palmdex
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP}"
!define ACTIVE_SETUP_KEY \
    "Software\Microsoft\Active Setup\Installed Components\{5F1C2B7E-8A43-4C1D-9E2B-3D7A6C0F4B91}"
; Each user's settings folder, as every user's shortcut names it: Windows expands the
; variable for the user who starts the shortcut.
!define USER_SETTINGS_DIR "%APPDATA%\${APP}"
; Active Setup compares versions written with commas.
!searchreplace ACTIVE_SETUP_VERSION "${VERSION}" "." ","

!finalize '"${SIGN}" "%1"' = 0
!uninstfinalize '"${SIGN}" "%1"' = 0

; The per-user step, built and signed beside this script's output and packed in below.
!tempfile USER_SETUP
!makensis '-V2 -WX -INPUTCHARSET UTF8 -DOUTFILE="${USER_SETUP}.exe" -DVERSION=${VERSION} \
    -DSIGN="${SIGN}" -DTARGET=${TARGET} "${__FILEDIR__}/UserSetup.nsi"' = 0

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
VIAddVersionKey /LANG=0 "LegalCopyright" "Copyright (C) 2026 Palmdex developers"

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
!ifndef UNSIGNED
LangString NotUnderProgramFiles ${LANG_JAPANESE} \
    "Palmdex はタッチ操作を管理者のウィンドウにも届けるため、Program Files の中にしかインストールできません。"
LangString NotUnderProgramFiles ${LANG_ENGLISH} \
    "Palmdex can only be installed inside Program Files, so that its input also reaches administrators' windows."
!endif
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

!ifndef UNSIGNED
; $0 = 1 when $INSTDIR lies inside one of the Program Files folders, else 0. StrCmp ignores
; case; the separator after the folder keeps "C:\Program Files Other" out.
!macro UnderProgramFiles root
  StrLen $1 "${root}\"
  StrCpy $2 "$INSTDIR" $1
  ${If} $2 == "${root}\"
  ${AndIf} "${root}" != ""
    StrCpy $0 1
  ${EndIf}
!macroend
Function IsUnderProgramFiles
  StrCpy $0 0
  !insertmacro UnderProgramFiles "$PROGRAMFILES32"
  !insertmacro UnderProgramFiles "$PROGRAMFILES64"
FunctionEnd
!endif

Function .onInit
  SetShellVarContext all
FunctionEnd

!ifndef UNSIGNED
; Windows grants Hoistel UI access only inside a protected folder.
Function .onVerifyInstDir
  Call IsUnderProgramFiles
  ${If} $0 <> 1
    Abort
  ${EndIf}
FunctionEnd
!endif

Function un.onInit
  SetShellVarContext all
FunctionEnd

Section "!$(SecProgramName)" SecProgram
  SectionIn RO
!ifndef UNSIGNED
  ; The directory page checks this already; a silent install with /D= meets it here.
  Call IsUnderProgramFiles
  ${If} $0 <> 1
    MessageBox MB_ICONSTOP "$(NotUnderProgramFiles)" /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
!endif
  !insertmacro CloseRunningPalmdex

  SetOutPath "$INSTDIR"
  File "${STAGE}\Palmdex.exe"
!ifndef UNSIGNED
  File "${STAGE}\Hoistel.exe"
!endif
  File "${STAGE}\Strokewatch.dll"
  File "${STAGE}\README.ja.txt"
  File "${STAGE}\README.en.txt"
  ; The pristine sample stays beside the program: every new user's settings start from it.
  File "/oname=Palmdex.sample.ini" "${STAGE}\Palmdex.ini"
  File "/oname=Palmdex.sample.ja.ini" "${STAGE}\Palmdex.ja.ini"
  File "/oname=UserSetup.exe" "${USER_SETUP}.exe"
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  ; Every user gets their settings folder once, at their next logon.
  WriteRegStr HKLM "${ACTIVE_SETUP_KEY}" "" "${APP}"
  WriteRegStr HKLM "${ACTIVE_SETUP_KEY}" "StubPath" '"$INSTDIR\UserSetup.exe"'
  WriteRegStr HKLM "${ACTIVE_SETUP_KEY}" "Version" "${ACTIVE_SETUP_VERSION}"
  WriteRegDWORD HKLM "${ACTIVE_SETUP_KEY}" "IsInstalled" 1
  ; The account we run as gets it now, as Active Setup would do it, so it does not run again.
  ExecWait '"$INSTDIR\UserSetup.exe"'
  WriteRegStr HKCU "${ACTIVE_SETUP_KEY}" "Version" "${ACTIVE_SETUP_VERSION}"

  ; Shortcuts of an earlier per-user install of this account.
  SetShellVarContext current
  Delete "$SMSTARTUP\${APP}.lnk"
  Delete "$SMPROGRAMS\${APP}\${APP}.lnk"
  Delete "$SMPROGRAMS\${APP}\Palmdex.ini.lnk"
  Delete "$SMPROGRAMS\${APP}\README.lnk"
  RMDir "$SMPROGRAMS\${APP}"
  SetShellVarContext all

  ; CreateShortCut takes $OUTDIR as the working directory. It is set by hand, so no folder
  ; of that literal name is made here.
  StrCpy $OUTDIR "${USER_SETTINGS_DIR}"
  CreateDirectory "$SMPROGRAMS\${APP}"
!ifndef UNSIGNED
  ; Hoistel takes its whole command line as the program's path, so the path goes unquoted.
  CreateShortCut "$SMPROGRAMS\${APP}\${APP}.lnk" "$INSTDIR\Hoistel.exe" "$INSTDIR\Palmdex.exe" \
      "$INSTDIR\Palmdex.exe" 0
!else
  CreateShortCut "$SMPROGRAMS\${APP}\${APP}.lnk" "$INSTDIR\Palmdex.exe" "" \
      "$INSTDIR\Palmdex.exe" 0
!endif
  ; Notepad opens the name relative to its working directory: each user's own settings.
  CreateShortCut "$SMPROGRAMS\${APP}\Palmdex.ini.lnk" "$WINDIR\notepad.exe" "Palmdex.ini"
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
  StrCpy $OUTDIR "${USER_SETTINGS_DIR}"
!ifndef UNSIGNED
  CreateShortCut "$SMSTARTUP\${APP}.lnk" "$INSTDIR\Hoistel.exe" "$INSTDIR\Palmdex.exe" \
      "$INSTDIR\Palmdex.exe" 0
!else
  CreateShortCut "$SMSTARTUP\${APP}.lnk" "$INSTDIR\Palmdex.exe" "" "$INSTDIR\Palmdex.exe" 0
!endif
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
  Delete "$INSTDIR\Palmdex.sample.ja.ini"
  Delete "$INSTDIR\UserSetup.exe"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"

  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "${ACTIVE_SETUP_KEY}"
  ; Our own mark; other users' marks lie in their profiles, out of reach, and mean nothing
  ; once the machine's entry is gone.
  DeleteRegKey HKCU "${ACTIVE_SETUP_KEY}"
  ; Every user's %APPDATA%\Palmdex stays: it holds their settings.
SectionEnd

!delfile "${USER_SETUP}.exe"
!delfile "${USER_SETUP}"
