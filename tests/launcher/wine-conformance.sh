#!/usr/bin/env bash
# The launcher cases of hoistel_test.cpp
# (Launch_StartsOnlyTheExactNameOfAnExistingProgramInItsOwnFolder, and of
# Launch_StartsOnlyWhenEveryLibraryComesFromTheProgramsFolderOrTheSystem the places of the
# driver's library), run under Wine with the real Hoistel.exe, so the host stand-in's rules for
# CreateProcessAsUserA are held against a Windows implementation: the same rows must start the
# probe, or start nothing, here as there, and Hoistel must end with 0 every time. A probe that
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
base="$WINEPREFIX/drive_c/hoistel"
mkdir -p "$base/probe dir/sub" "$base/other dir" "$base/work" "$base/path dir"
cp "$tmp/runner.exe" "$base/"
# Hoistel starts only what lies beside it; the same program elsewhere must not start.
cp "$tmp/Hoistel.exe" "$base/probe dir/"
cp "$tmp/probe.exe" "$base/probe dir/probe app.exe"
cp "$tmp/probe.exe" "$base/probe dir/other.exe"
cp "$tmp/probe.exe" "$base/probe dir/sub/probe app.exe"
cp "$tmp/probe.exe" "$base/other dir/probe app.exe"
cp "$tmp/driver app.exe" "$tmp/broken app.exe" "$base/probe dir/"
system32="$WINEPREFIX/drive_c/windows/system32"
# Where each row puts the driver's library (none: nowhere).
declare -A driver_folder=(
  [beside]="$base/probe dir" [work]="$base/work" [path]="$base/path dir" [system]="$system32"
)
declare -A driver_name=(
  [beside]='C:\hoistel\probe dir\XTouch32EX.dll' [system]='C:\windows\system32\XTouch32EX.dll'
)

full='C:\hoistel\probe dir\probe app.exe'
driver='C:\hoistel\probe dir\driver app.exe'
# what|command line|starts[|where the driver's library is]
cases=(
  "full path with blanks, no quotes|$full|yes"
  "relative path, completed with the current directory|..\\probe dir\\probe app.exe|yes"
  ".. segments that end in the launcher's folder|C:\\hoistel\\work\\..\\probe dir\\probe app.exe|yes"
  "folder written in another case|c:\\HOISTEL\\Probe Dir\\PROBE APP.EXE|yes"
  "8.3 short form|short:$full|yes"
  "program in another folder|C:\\hoistel\\other dir\\probe app.exe|no"
  "relative path into another folder|..\\other dir\\probe app.exe|no"
  ".. segments that leave the launcher's folder|$full\\..\\..\\other dir\\probe app.exe|no"
  "program in a folder below the launcher's|C:\\hoistel\\probe dir\\sub\\probe app.exe|no"
  "full path in quotes|\"$full\"|no"
  "full path followed by an argument|$full --tray|no"
  "empty command line||no"
  "name found only on the search path|probe app.exe|no"
  "name without the extension the file has|C:\\hoistel\\probe dir\\other|no"
  "folder instead of a program|C:\\hoistel\\probe dir|no"
  "driver library beside the program|$driver|yes|beside"
  "driver library in the system folder|$driver|yes|system"
  "driver library only in the working folder|$driver|no|work"
  "driver library only on PATH|$driver|no|path"
  "a program cut short in its headers|C:\\hoistel\\probe dir\\broken app.exe|no"
)

failures=0
passes=0
for row in "${cases[@]}"; do
  IFS='|' read -r what command starts place <<<"$row"
  rm -f "$base/record.txt" "$base/exit.txt" "$base/command.txt"
  for folder in "${driver_folder[@]}"; do rm -f "$folder/XTouch32EX.dll"; done
  [ -z "$place" ] || cp "$tmp/XTouch32EX.dll" "${driver_folder[$place]}/"
  printf '%s' "$command" >"$base/case.txt"
  timeout 120 "$wine" 'C:\hoistel\runner.exe' 'C:\hoistel\case.txt' >>"$tmp/log" 2>&1 || true
  # Hoistel does not wait for the probe: wait until every program of the prefix has ended.
  timeout 120 "$wineserver" -w
  if [ "${command#short:}" != "$command" ]; then
    command=$(tr -d '\r' <"$base/command.txt" 2>/dev/null || true)
    if [ -z "$command" ] || [ "$command" = "$full" ]; then
      echo "SKIP: $what: this Wine gives no short form ('$command')"
      continue
    fi
    what="$what ($command)"
  fi

  problems=()
  exit_line=$(tr -d '\r' <"$base/exit.txt" 2>/dev/null || echo "no exit code")
  [ "$exit_line" = "exit=0" ] || problems+=("Hoistel ended with '$exit_line'")
  if [ "$starts" = yes ]; then
    if [ ! -f "$base/record.txt" ]; then
      problems+=("started nothing")
    else
      record=$(tr -d '\r' <"$base/record.txt")
      cmdline=$(sed -n 's/^cmdline=//p' <<<"$record")
      # Windows hands the application name on as the command line; Wine puts it in quotes.
      [ "$cmdline" = "$command" ] || [ "$cmdline" = "\"$command\"" ] ||
        problems+=("command line '$cmdline'")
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
