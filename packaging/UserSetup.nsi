; Palmdex's per-user step: gives the user who runs it a settings folder, %APPDATA%\Palmdex,
; holding the sample settings when it has none: Palmdex.sample.ja.ini (Japanese comments, in
; code page 932) for a user whose Windows reads text in code page 932, else Palmdex.sample.ini
; (English, ASCII). It never overwrites the user's own file.
;
;   makensis -DOUTFILE=<UserSetup.exe> -DVERSION=<x.y.z> -DSIGN=<tools/sign.sh> [-DUNSIGNED]
;            UserSetup.nsi
;
; The installer places it beside Palmdex.exe and Palmdex.sample.ini and names it as the Active
; Setup step of the machine, so Windows runs it once for every user at their next logon; the
; installer runs it at once for the account it runs as. It asks for no elevation and shows
; nothing.
;
; The shortcuts run it too, so a settings folder deleted to start afresh, or one that Active
; Setup has not made yet, is there before Palmdex starts in it:
;   UserSetup.exe /start      then starts Palmdex in the folder (through Hoistel, which passes
;                             its working folder on; with UNSIGNED, Palmdex.exe directly)
;   UserSetup.exe /start /logon   the same from the Startup folder, unless this user unticked
;                             "Start at logon" in Palmdex's menu (HKCU\Software\Palmdex,
;                             StartAtLogon 0); the Start menu's shortcut starts it regardless
;   UserSetup.exe /settings   then opens Palmdex.ini there in Notepad
Unicode true
!ifndef TARGET
  !define TARGET x86-unicode
!endif
Target ${TARGET}

!include "LogicLib.nsh"
!include "FileFunc.nsh"

!finalize '"${SIGN}" "%1"' = 0

Name "Palmdex"
OutFile "${OUTFILE}"
RequestExecutionLevel user
SilentInstall silent
SetCompressor /SOLID lzma

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "Palmdex"
VIAddVersionKey /LANG=0 "FileDescription" "Palmdex settings for a new user"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "Copyright (C) 2026 Palmdex developers"

Section
  SetShellVarContext current
  CreateDirectory "$APPDATA\Palmdex"
  ${IfNot} ${FileExists} "$APPDATA\Palmdex\Palmdex.ini"
    ; The Japanese sample's comments are code-page-932 bytes, which Notepad and the
    ; private-profile functions read in the ANSI code page, whatever the display language.
    System::Call 'kernel32::GetACP() i .r0'
    ${If} $0 = 932
      CopyFiles /SILENT "$EXEDIR\Palmdex.sample.ja.ini" "$APPDATA\Palmdex\Palmdex.ini"
    ${Else}
      CopyFiles /SILENT "$EXEDIR\Palmdex.sample.ini" "$APPDATA\Palmdex\Palmdex.ini"
    ${EndIf}
  ${EndIf}

  ; ExecShell starts in $OUTDIR. Shell execution, not CreateProcess: Windows starts a program
  ; that asks for UI access, like Hoistel, only that way.
  SetOutPath "$APPDATA\Palmdex"
  ${GetParameters} $1
  ClearErrors
  ${GetOptions} $1 "/start" $2
  ${IfNot} ${Errors}
    ; The user's own choice, written by Palmdex's menu; without one, the machine's applies.
    StrCpy $4 "start"
    ClearErrors
    ${GetOptions} $1 "/logon" $2
    ${IfNot} ${Errors}
      ClearErrors
      ReadRegDWORD $3 HKCU "Software\Palmdex" "StartAtLogon"
      ${IfNot} ${Errors}
      ${AndIf} $3 = 0
        StrCpy $4 "not for this user"
      ${EndIf}
    ${EndIf}
  ${EndIf}
  ${If} $4 == "start"
!ifndef UNSIGNED
    ; Hoistel takes its whole command line as the program's path, so the path goes unquoted.
    ExecShell "" "$EXEDIR\Hoistel.exe" "$EXEDIR\Palmdex.exe"
!else
    ExecShell "" "$EXEDIR\Palmdex.exe"
!endif
  ${EndIf}
  ClearErrors
  ${GetOptions} $1 "/settings" $2
  ${IfNot} ${Errors}
    ExecShell "" "$WINDIR\notepad.exe" "Palmdex.ini"
  ${EndIf}
SectionEnd
