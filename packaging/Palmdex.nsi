; Palmdex installer.
;
;   makensis -INPUTCHARSET UTF8 -DSTAGE=<folder> -DOUTFILE=<setup.exe> -DVERSION=<x.y.z>
;            -DSIGN=<tools/sign.sh> [-DUNSIGNED] [-DTARGET=x86-unicode|amd64-unicode] Palmdex.nsi
;
; STAGE holds the files to ship: Palmdex.exe, Hoistel.exe, Strokewatch.dll, Palmdex.ini and
; Palmdex.ja.ini (the sample settings, English and Japanese), README.ja.txt, README.en.txt and
; gain-curves.png (the picture the READMEs' tuning sections show).
; The script is UTF-8 with a byte-order mark, so its Japanese texts survive whatever the build
; machine's locale, and the installer is a Unicode one, so they show on every Windows whatever
; its code page.
;
; Per machine: the program goes to Program Files, the shortcuts to every user's Start menu
; (and, unless unticked or /NOLOGON is given, every user's Startup folder). Palmdex reads and
; writes Palmdex.ini in its working directory, so it runs in the user's own %APPDATA%\Palmdex,
; which each user gets with the sample settings: the installer registers UserSetup.exe as an
; Active Setup step, which Windows runs once for every user at their next logon, and runs it at
; once for the account the installer runs as (an administrator's, when a standard user typed
; an administrator's password: that user gets the folder at the next logon). The shortcuts run
; "UserSetup.exe /start", which makes the folder again when it is missing (Windows would refuse
; a shortcut whose working folder is gone) and then starts Palmdex in it. The uninstaller
; removes all it added and keeps every user's settings.
;
; Only under Program Files, signed or not: the Active Setup step and the Startup shortcut run
; these files for every user at logon, administrators included, so they must lie where only
; administrators can change them. Signed (the default), Palmdex starts through Hoistel, which
; gives it UI access. With UNSIGNED, Windows would refuse to start Hoistel at all: the installer
; leaves it out and Palmdex starts directly, without UI access.
;
; Exit codes: 0 installed; 3010 installed, but a file in use is replaced (or, uninstalling,
; removed) at the next restart; 2 the folder was refused; 1 cancelled or failed.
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
; On 64-bit Windows, Active Setup keeps the per-user marks of a 32-bit program's entry (which
; lies under HKLM's Wow6432Node) under Wow6432Node in the user's hive as well; Windows does not
; redirect HKCU\Software there for a 32-bit program, so the installer names that key itself.
!define ACTIVE_SETUP_MARK_64 \
    "Software\Wow6432Node\Microsoft\Active Setup\Installed Components\{5F1C2B7E-8A43-4C1D-9E2B-3D7A6C0F4B91}"
; Active Setup compares versions written with commas.
!searchreplace ACTIVE_SETUP_VERSION "${VERSION}" "." ","

!finalize '"${SIGN}" "%1"' = 0
!uninstfinalize '"${SIGN}" "%1"' = 0

; The per-user step, built and signed beside this script's output and packed in below. It
; starts Palmdex the way this installer's variant can: through Hoistel, or directly.
!ifdef UNSIGNED
  !define USER_SETUP_VARIANT -DUNSIGNED
!else
  !define USER_SETUP_VARIANT ""
!endif
!tempfile USER_SETUP
!makensis '-V2 -WX -INPUTCHARSET UTF8 -DOUTFILE="${USER_SETUP}.exe" -DVERSION=${VERSION} \
    -DSIGN="${SIGN}" -DTARGET=${TARGET} ${USER_SETUP_VARIANT} "${__FILEDIR__}/UserSetup.nsi"' = 0

Name "${APP}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES\${APP}"
; An upgrade goes where the program is, wherever the first install put it.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
ShowInstDetails show
ShowUninstDetails show
; A file that cannot be written is never skipped: the user may retry or cancel, and a silent run
; fails rather than leave an old file under a new version.
AllowSkipFiles off

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${APP}"
VIAddVersionKey /LANG=0 "FileDescription" "${APP} Setup"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "Copyright (C) 2026 Palmdex developers"

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "Sections.nsh"
!include "x64.nsh"

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
; The first language is the one for users whose language has none here.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Japanese"

LangString SecProgramName ${LANG_JAPANESE} "Palmdex 本体とスタートメニュー"
LangString SecProgramName ${LANG_ENGLISH} "Palmdex and its Start-menu shortcut"
LangString SecLogonName ${LANG_JAPANESE} "ログオン時に起動する"
LangString SecLogonName ${LANG_ENGLISH} "Start at logon"
!ifndef UNSIGNED
LangString NotUnderProgramFiles ${LANG_JAPANESE} \
    "Palmdex はタッチ操作を管理者のウィンドウにも届けるため、Program Files の中にしかインストールできません。"
LangString NotUnderProgramFiles ${LANG_ENGLISH} \
    "Palmdex can only be installed inside Program Files, so that its input also reaches administrators' windows."
!else
LangString NotUnderProgramFiles ${LANG_JAPANESE} \
    "Palmdex はすべてのユーザーがログオン時に実行するため、管理者だけが変更できる Program Files の中にしかインストールできません。"
LangString NotUnderProgramFiles ${LANG_ENGLISH} \
    "Palmdex can only be installed inside Program Files: every user runs it at logon, so only administrators may be able to change its files."
!endif
LangString StillRunning ${LANG_JAPANESE} \
    "Palmdex がまだ実行中です (別のユーザーのセッションかもしれません)。終了してから [再試行] を選んでください。[キャンセル] を選ぶと、使用中のファイルは次の再起動のときに処理します。"
LangString StillRunning ${LANG_ENGLISH} \
    "Palmdex is still running, perhaps for another user. End it and choose Retry, or choose Cancel to have the files in use dealt with at the next restart."
LangString RestartNeeded ${LANG_JAPANESE} \
    "使用中のファイルは次の再起動のときに置き換えまたは削除されます。今すぐ再起動しますか?"
LangString RestartNeeded ${LANG_ENGLISH} \
    "Files in use are replaced or removed at the next restart. Restart now?"

; Shortcut file names do not depend on the language, so the uninstaller finds them whichever
; language it runs in.
LangString ReadmeFile ${LANG_JAPANESE} "README.ja.txt"
LangString ReadmeFile ${LANG_ENGLISH} "README.en.txt"

; 1 when this run closed the user's Palmdex, which is then started again afterwards.
Var EndedPalmdex

; Files are replaced once a running Palmdex has ended: closing its window makes it hand the
; touch panel back to the driver first. Only this session's window can be found; a Palmdex of
; another session (fast user switching, remote desktop), a slow one or any program holding the
; files is waited for, up to 10 s at a time, as long as the files stay locked.
!macro EndRunningPalmdex un
  StrCpy $EndedPalmdex 0
  FindWindow $0 "${APP}" "${APP}"
  ${If} $0 <> 0
    SendMessage $0 ${WM_CLOSE} 0 0 /TIMEOUT=5000
    StrCpy $EndedPalmdex 1
  ${EndIf}
  ${Do}
    Call ${un}WaitForUnlockedProgram
    ${If} $0 = 1
      ${Break}
    ${EndIf}
    ; Retry waits again; Cancel, and a silent run, go on to replace at the next restart.
    ${IfNot} ${Cmd} `MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(StillRunning)" /SD IDCANCEL IDRETRY`
      ${Break}
    ${EndIf}
  ${Loop}
!macroend

; $0 = 1 once the program's files can be written, 0 when they are still locked after 10 s.
; A running program's image, and a library it has loaded, cannot be opened for writing.
!macro WaitForUnlockedProgram un
Function ${un}WaitForUnlockedProgram
  StrCpy $1 0
  ${Do}
    StrCpy $0 1
    ${ForEach} $2 1 2 + 1
      ${If} $2 = 1
        StrCpy $3 "$INSTDIR\Palmdex.exe"
      ${Else}
        StrCpy $3 "$INSTDIR\Strokewatch.dll"
      ${EndIf}
      ${If} ${FileExists} $3
        ClearErrors
        FileOpen $4 $3 a
        ${If} ${Errors}
          StrCpy $0 0
        ${Else}
          FileClose $4
        ${EndIf}
      ${EndIf}
    ${Next}
    ${If} $0 = 1
    ${OrIf} $1 >= 20
      ${Break}
    ${EndIf}
    Sleep 500
    IntOp $1 $1 + 1
  ${Loop}
FunctionEnd
!macroend
!insertmacro WaitForUnlockedProgram ""
!insertmacro WaitForUnlockedProgram "un."

; A program file is written beside its old self and then put in its place; one still in use is
; put in place at the next restart, which sets the reboot flag (exit code 3010).
!macro InstallProgramFile source name
  File "/oname=$INSTDIR\${name}.new" "${source}"
  Delete "$INSTDIR\${name}"
  Rename /REBOOTOK "$INSTDIR\${name}.new" "$INSTDIR\${name}"
!macroend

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

; Windows grants Hoistel UI access only inside a protected folder, and every user's logon runs
; these files.
Function .onVerifyInstDir
  Call IsUnderProgramFiles
  ${If} $0 <> 1
    Abort
  ${EndIf}
FunctionEnd

Function un.onInit
  SetShellVarContext all
FunctionEnd

Section "!$(SecProgramName)" SecProgram
  SectionIn RO
  ; The directory page checks this already; a silent install with /D= meets it here.
  Call IsUnderProgramFiles
  ${If} $0 <> 1
    MessageBox MB_ICONSTOP "$(NotUnderProgramFiles)" /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
  !insertmacro EndRunningPalmdex ""

  SetOutPath "$INSTDIR"
  !insertmacro InstallProgramFile "${STAGE}\Palmdex.exe" Palmdex.exe
!ifndef UNSIGNED
  !insertmacro InstallProgramFile "${STAGE}\Hoistel.exe" Hoistel.exe
!else
  ; Left by a signed install: nothing starts it any more.
  Delete /REBOOTOK "$INSTDIR\Hoistel.exe"
!endif
  !insertmacro InstallProgramFile "${STAGE}\Strokewatch.dll" Strokewatch.dll
  !insertmacro InstallProgramFile "${USER_SETUP}.exe" UserSetup.exe
  File "${STAGE}\README.ja.txt"
  File "${STAGE}\README.en.txt"
  File "${STAGE}\gain-curves.png"
  ; The pristine sample stays beside the program: every new user's settings start from it.
  File "/oname=Palmdex.sample.ini" "${STAGE}\Palmdex.ini"
  File "/oname=Palmdex.sample.ja.ini" "${STAGE}\Palmdex.ja.ini"
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  ; Every user gets their settings folder once, at their next logon.
  WriteRegStr HKLM "${ACTIVE_SETUP_KEY}" "" "${APP}"
  WriteRegStr HKLM "${ACTIVE_SETUP_KEY}" "StubPath" '"$INSTDIR\UserSetup.exe"'
  WriteRegStr HKLM "${ACTIVE_SETUP_KEY}" "Version" "${ACTIVE_SETUP_VERSION}"
  WriteRegDWORD HKLM "${ACTIVE_SETUP_KEY}" "IsInstalled" 1
  ; The account we run as gets it now, as Active Setup would do it, so it does not run again.
  ; Until a restart has put a locked UserSetup.exe in place, the old one does the same job.
  ExecWait '"$INSTDIR\UserSetup.exe"'
  Call SelectActiveSetupMark
  WriteRegStr HKCU $0 "Version" "${ACTIVE_SETUP_VERSION}"
  SetRegView lastused

  ; Shortcuts of an earlier per-user install of this account.
  SetShellVarContext current
  Delete "$SMSTARTUP\${APP}.lnk"
  Delete "$SMPROGRAMS\${APP}\${APP}.lnk"
  Delete "$SMPROGRAMS\${APP}\Palmdex.ini.lnk"
  Delete "$SMPROGRAMS\${APP}\README.lnk"
  RMDir "$SMPROGRAMS\${APP}"
  SetShellVarContext all

  ; A reinstall with "Start at logon" unticked takes the old one away; the section below puts
  ; it back when chosen.
  Delete "$SMSTARTUP\${APP}.lnk"

  ; CreateShortCut takes $OUTDIR, here $INSTDIR, as the working directory: a folder that is
  ; always there. UserSetup.exe makes the user's settings folder when it is missing and starts
  ; Palmdex (or Notepad on its settings) in it.
  CreateDirectory "$SMPROGRAMS\${APP}"
  CreateShortCut "$SMPROGRAMS\${APP}\${APP}.lnk" "$INSTDIR\UserSetup.exe" "/start" \
      "$INSTDIR\Palmdex.exe" 0
  CreateShortCut "$SMPROGRAMS\${APP}\Palmdex.ini.lnk" "$INSTDIR\UserSetup.exe" "/settings" \
      "$WINDIR\notepad.exe" 0
  CreateShortCut "$SMPROGRAMS\${APP}\README.lnk" "$INSTDIR\$(ReadmeFile)"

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
; /logon: a user who unticked "Start at logon" in Palmdex's menu is not started by it. The
; choice lives in that user's own registry hive, which nothing here writes or removes.
Section "$(SecLogonName)" SecLogon
  CreateShortCut "$SMSTARTUP\${APP}.lnk" "$INSTDIR\UserSetup.exe" "/start /logon" \
      "$INSTDIR\Palmdex.exe" 0
SectionEnd

; $0 = the key of the installing account's Active Setup mark, in the registry view Windows
; reads it from (selected here; SetRegView lastused goes back).
Function SelectActiveSetupMark
  StrCpy $0 "${ACTIVE_SETUP_KEY}"
!if "${TARGET}" != "amd64-unicode"
  ${If} ${RunningX64}
    SetRegView 64
    StrCpy $0 "${ACTIVE_SETUP_MARK_64}"
  ${EndIf}
!endif
FunctionEnd
Function un.SelectActiveSetupMark
  StrCpy $0 "${ACTIVE_SETUP_KEY}"
!if "${TARGET}" != "amd64-unicode"
  ${If} ${RunningX64}
    SetRegView 64
    StrCpy $0 "${ACTIVE_SETUP_MARK_64}"
  ${EndIf}
!endif
FunctionEnd

Function .onInit
  SetShellVarContext all
  ; /NOLOGON: a silent install without the Startup shortcut.
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/NOLOGON" $1
  ${IfNot} ${Errors}
    !insertmacro UnselectSection ${SecLogon}
  ${EndIf}
FunctionEnd

Function .onInstSuccess
  ${If} ${RebootFlag}
    SetErrorLevel 3010
    MessageBox MB_YESNO|MB_ICONQUESTION "$(RestartNeeded)" /SD IDNO IDNO +2
      Reboot
  ${ElseIf} $EndedPalmdex = 1
    ; Explorer opens the shortcut as the signed-in user, unelevated, as a click on it would.
    Exec '"$WINDIR\explorer.exe" "$SMPROGRAMS\${APP}\${APP}.lnk"'
  ${EndIf}
FunctionEnd

Function un.onUninstSuccess
  ${If} ${RebootFlag}
    SetErrorLevel 3010
    MessageBox MB_YESNO|MB_ICONQUESTION "$(RestartNeeded)" /SD IDNO IDNO +2
      Reboot
  ${EndIf}
FunctionEnd

Section "Uninstall"
  !insertmacro EndRunningPalmdex "un."

  Delete "$SMSTARTUP\${APP}.lnk"
  Delete "$SMPROGRAMS\${APP}\${APP}.lnk"
  Delete "$SMPROGRAMS\${APP}\Palmdex.ini.lnk"
  Delete "$SMPROGRAMS\${APP}\README.lnk"
  RMDir "$SMPROGRAMS\${APP}"

  ; A file still in use goes at the next restart, and the folder with it.
  !macro RemoveProgramFile name
    Delete /REBOOTOK "$INSTDIR\${name}.new"
    Delete /REBOOTOK "$INSTDIR\${name}"
  !macroend
  !insertmacro RemoveProgramFile Palmdex.exe
  !insertmacro RemoveProgramFile Hoistel.exe
  !insertmacro RemoveProgramFile Strokewatch.dll
  !insertmacro RemoveProgramFile UserSetup.exe
  Delete /REBOOTOK "$INSTDIR\README.ja.txt"
  Delete /REBOOTOK "$INSTDIR\README.en.txt"
  Delete /REBOOTOK "$INSTDIR\gain-curves.png"
  Delete /REBOOTOK "$INSTDIR\Palmdex.sample.ini"
  Delete /REBOOTOK "$INSTDIR\Palmdex.sample.ja.ini"
  Delete /REBOOTOK "$INSTDIR\Uninstall.exe"
  RMDir /REBOOTOK "$INSTDIR"

  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "${ACTIVE_SETUP_KEY}"
  ; Our own mark; other users' marks lie in their profiles, out of reach, and mean nothing
  ; once the machine's entry is gone.
  Call un.SelectActiveSetupMark
  DeleteRegKey HKCU $0
  SetRegView lastused
  ; Every user's %APPDATA%\Palmdex stays: it holds their settings.
SectionEnd

!delfile "${USER_SETUP}.exe"
!delfile "${USER_SETUP}"
