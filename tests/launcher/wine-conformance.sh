#!/usr/bin/env bash
# The launcher cases of hoistel_test.cpp
# (Launch_StartsOnlyPalmdexOfItsOwnFolder_UnderItsWholePathAlone, and of
# Launch_StartsOnlyWhenEveryLibraryComesFromTheProgramsFolderOrTheSystem the places of the
# driver's library), run under Wine with the real Hoistel.exe, so the host stand-in's rules for
# the path functions and CreateProcessAsUserA are held against a Windows implementation: the
# same rows must start the probe (installed as Palmdex.exe), or start nothing, here as there;
# a started probe must see exactly the quoted full path of Palmdex.exe as its command line, and
# Hoistel must end with 0 every time. The set-up program and the uninstaller beside it are
# probes too, so a launcher that lent them its UI access would be seen doing it. A probe that
# imports XTouch32EX.dll shows Wine's loader taking a copy from the working folder or PATH,
# which Hoistel must never let run.
#
#   tests/launcher/wine-conformance.sh
#
# Takes the Hoistel.exe of the preset build (build/win32 or build/win64), and builds a probe (and
# one importing a stand-in XTouch32EX.dll) and a runner that hands Hoistel an exact command
# line: 32-bit ones under wine32 where it runs natively (the shipped kind), else 64-bit ones under
# wine64 (tools/lib/wine.sh's wine_build; PALMDEX_WINE_BUILD=win32|win64 chooses).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
source "$root/tools/lib/wine.sh"
unset DISPLAY
tmp=$wine_tmp
kind=$(wine_build)
wine_use_build "$kind" >"$tmp/prepare.log" 2>&1 || { cat "$tmp/prepare.log"; exit 1; }
arch=x86_64
[ "$kind" = win64 ] || arch=i686
cc=$arch-w64-mingw32-gcc

# The Hoistel.exe the preset built (the shipped one for win32), never a build of its own.
hoistel=${PALMDEX_HOISTEL:-$root/build/$kind/launcher/Hoistel.exe}
if [ ! -f "$hoistel" ]; then
  echo "not run: $hoistel is missing (cmake --workflow --preset $kind first)"
  exit 1
fi
cp "$hoistel" "$tmp/Hoistel.exe"
"$cc" -Wall -Wextra -Werror -mwindows -o "$tmp/probe.exe" "$here/wine/probe.c"
"$cc" -Wall -Wextra -Werror -shared -o "$tmp/XTouch32EX.dll" "$here/wine/driver.c"
"$cc" -Wall -Wextra -Werror -mwindows -DPROBE_DRIVER -o "$tmp/driver app.exe" \
  "$here/wine/probe.c" "$tmp/XTouch32EX.dll"
# A program cut short inside its headers.
head -c 300 "$tmp/probe.exe" >"$tmp/broken app.exe"
"$cc" -Wall -Wextra -Werror -o "$tmp/runner.exe" "$here/wine/runner.c"

timeout 300 "$wine" wineboot -i >"$tmp/log" 2>&1
timeout 120 "$wineserver" -w
# One session for the whole table: the server stays up between rows (each row's runner waits
# for what Hoistel started), and the clean-up on exit ends it.
"$wineserver" -p
base="$WINEPREFIX/drive_c/hoistel"
mkdir -p "$base/probe dir/sub" "$base/other dir" "$base/work" "$base/path dir"
cp "$tmp/runner.exe" "$base/"
# Hoistel starts only Palmdex.exe beside it; every other program there, and Palmdex.exe
# elsewhere, must not start.
cp "$tmp/Hoistel.exe" "$base/probe dir/"
for program in UserSetup.exe Uninstall.exe other.exe; do
  cp "$tmp/probe.exe" "$base/probe dir/$program"
done
cp "$tmp/probe.exe" "$base/probe dir/sub/Palmdex.exe"
cp "$tmp/probe.exe" "$base/other dir/Palmdex.exe"
system32="$WINEPREFIX/drive_c/windows/system32"
# What each row installs as Palmdex.exe.
declare -A program_file=(
  [probe]="$tmp/probe.exe" [driver]="$tmp/driver app.exe" [broken]="$tmp/broken app.exe"
)
# Where each row puts the driver's library (none: nowhere).
declare -A driver_folder=(
  [beside]="$base/probe dir" [work]="$base/work" [path]="$base/path dir" [system]="$system32"
)
declare -A driver_name=(
  [beside]='C:\hoistel\probe dir\XTouch32EX.dll' [system]='C:\windows\system32\XTouch32EX.dll'
)

full='C:\hoistel\probe dir\Palmdex.exe'
own='C:\hoistel\probe dir'
# what|command line|starts|Palmdex.exe is (default probe)[|where the driver's library is]
cases=(
  "full path with blanks, no quotes|$full|yes"
  "relative path, completed with the current directory|..\\probe dir\\Palmdex.exe|yes"
  ".. segments that end in the launcher's folder|C:\\hoistel\\work\\..\\probe dir\\Palmdex.exe|yes"
  "a switch-like segment undone by ..|$own/start/../Palmdex.exe|yes"
  "forward slashes|C:/hoistel/probe dir/Palmdex.exe|yes"
  "folder and name in another case|c:\\HOISTEL\\Probe Dir\\PALMDEX.EXE|yes"
  "8.3 short form|short:$full|yes"
  "the set-up program beside it|$own\\UserSetup.exe|no"
  "the uninstaller beside it|$own\\Uninstall.exe|no"
  "another program beside it|$own\\other.exe|no"
  "the set-up program behind a switch-like segment|$own/start/../UserSetup.exe|no"
  "8.3 short form of the set-up program|short:$own\\UserSetup.exe|no"
  "program in another folder|C:\\hoistel\\other dir\\Palmdex.exe|no"
  "relative path into another folder|..\\other dir\\Palmdex.exe|no"
  ".. segments that leave the launcher's folder|$full\\..\\..\\other dir\\Palmdex.exe|no"
  "program in a folder below the launcher's|$own\\sub\\Palmdex.exe|no"
  "full path in quotes|\"$full\"|no"
  "full path followed by an argument|$full --tray|no"
  "empty command line||no"
  "name found only on the search path|Palmdex.exe|no"
  "name without its extension|$own\\Palmdex|no"
  "folder instead of a program|$own|no"
  "driver library beside the program|$full|yes|driver|beside"
  "driver library in the system folder|$full|yes|driver|system"
  "driver library only in the working folder|$full|no|driver|work"
  "driver library only on PATH|$full|no|driver|path"
  "a program cut short in its headers|$full|no|broken"
)

failures=0
passes=0
for row in "${cases[@]}"; do
  IFS='|' read -r what command starts program place <<<"$row"
  rm -f "$base/record.txt" "$base/exit.txt" "$base/command.txt"
  cp "${program_file[${program:-probe}]}" "$base/probe dir/Palmdex.exe"
  for folder in "${driver_folder[@]}"; do rm -f "$folder/XTouch32EX.dll"; done
  [ -z "$place" ] || cp "$tmp/XTouch32EX.dll" "${driver_folder[$place]}/"
  printf '%s' "$command" >"$base/case.txt"
  ran=0
  timeout 120 "$wine" 'C:\hoistel\runner.exe' 'C:\hoistel\case.txt' >>"$tmp/log" 2>&1 || ran=$?
  if [ "${command#short:}" != "$command" ]; then
    long=${command#short:}
    command=$(tr -d '\r' <"$base/command.txt" 2>/dev/null || true)
    if [ -z "$command" ] || [ "$command" = "$long" ]; then
      echo "note: Hoistel table: '$what' not run: this Wine gives no short form ('$command')"
      continue
    fi
    what="$what ($command)"
  fi

  problems=()
  if ((ran == 124)); then
    echo "note: Hoistel table: the row '$what' hung (no end within 120 s)"
    problems+=("hung")
  fi
  exit_line=$(tr -d '\r' <"$base/exit.txt" 2>/dev/null | head -1)
  [ "$exit_line" = "exit=0" ] || problems+=("Hoistel ended with '${exit_line:-no exit code}'")
  left=$(tr -d '\r' <"$base/exit.txt" 2>/dev/null | sed -n 's/^left=//p')
  if [ -n "$left" ]; then
    echo "note: Hoistel table: the row '$what' left $left running 20 s after Hoistel ended"
    problems+=("$left still running")
  fi
  if [ "$starts" = yes ]; then
    if [ ! -f "$base/record.txt" ]; then
      problems+=("started nothing")
    else
      record=$(tr -d '\r' <"$base/record.txt")
      cmdline=$(sed -n 's/^cmdline=//p' <<<"$record")
      # Whatever the request, exactly the whole path, quoted, and nothing of the request.
      [ "$cmdline" = "\"$full\"" ] || problems+=("command line '$cmdline'")
      grep -qxF 'cwd=C:\hoistel\work' <<<"$record" || problems+=("not in the launcher's directory")
      grep -qxF 'mark=passed-on' <<<"$record" || problems+=("environment not passed on")
      if [ -n "$place" ]; then
        loaded=$(sed -n 's/^driver=//p' <<<"$record")
        # Compared without case: Wine may name the system folder in either.
        [ "${loaded,,}" = "${driver_name[$place],,} (42)" ] ||
          problems+=("driver library loaded as '$loaded'")
      fi
    fi
  elif [ -f "$base/record.txt" ]; then
    problems+=("started the probe")
  fi

  if ((${#problems[@]})); then
    echo "FAIL: $what: ${problems[*]}" >&2
    failures=$((failures + 1))
  else
    passes=$((passes + 1))
  fi
done

rm -f "$system32/XTouch32EX.dll"
echo "wine-conformance ($kind build): $passes passed, $failures failed"
[ "$failures" -eq 0 ]
