; Palmdex's per-user step: gives the user who runs it a settings folder, %APPDATA%\Palmdex,
; holding the sample settings when it has none: Palmdex.sample.ja.ini (Japanese comments) for a
; user whose Windows speaks Japanese, else Palmdex.sample.ini (English). It never overwrites
; the user's own file.
;
;   makensis -DOUTFILE=<UserSetup.exe> -DVERSION=<x.y.z> -DSIGN=<tools/sign.sh> UserSetup.nsi
;
; The installer places it beside Palmdex.exe and Palmdex.sample.ini and names it as the Active
; Setup step of the machine, so Windows runs it once for every user at their next logon; the
; installer runs it at once for the account it runs as. It asks for no elevation and shows
; nothing.
Unicode true
!ifndef TARGET
  !define TARGET x86-unicode
!endif
Target ${TARGET}

!include "LogicLib.nsh"

; Only to learn the user's language: NSIS picks the one of these that matches it.
LoadLanguageFile "${NSISDIR}\Contrib\Language files\English.nlf"
LoadLanguageFile "${NSISDIR}\Contrib\Language files\Japanese.nlf"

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
    ${If} $LANGUAGE == ${LANG_JAPANESE}
      CopyFiles /SILENT "$EXEDIR\Palmdex.sample.ja.ini" "$APPDATA\Palmdex\Palmdex.ini"
    ${Else}
      CopyFiles /SILENT "$EXEDIR\Palmdex.sample.ini" "$APPDATA\Palmdex\Palmdex.ini"
    ${EndIf}
  ${EndIf}
SectionEnd
