#!/usr/bin/env bash
# Fails unless Strokewatch.dll exports exactly HookStart and HookEnd, by their plain names,
# and depends on no compiler runtime DLL. Given a program linked against its import library
# as well, also fails unless that program imports both plain names from Strokewatch.dll.
#
#   strokewatch/check-exports.sh path/to/Strokewatch.dll [path/to/program.exe]
#
# OBJDUMP picks the objdump to use; by default one that reads both PE formats.
set -euo pipefail

usage="usage: $0 Strokewatch.dll [program.exe]"
dll=${1:?$usage}
exe=${2:-}
expected="HookEnd HookStart"

objdump=${OBJDUMP:-}
if [ -z "$objdump" ]; then
  for candidate in x86_64-w64-mingw32-objdump objdump i686-w64-mingw32-objdump; do
    if command -v "$candidate" >/dev/null; then
      objdump=$candidate
      break
    fi
  done
fi
[ -n "$objdump" ] || { echo "check-exports: no objdump found" >&2; exit 2; }
for file in "$dll" ${exe:+"$exe"}; do
  [ -f "$file" ] || { echo "check-exports: $file: no such file" >&2; exit 2; }
done

fail=0
dump=$("$objdump" -p "$dll") || { echo "check-exports: $objdump cannot read $dll" >&2; exit 2; }

# Names listed under the export name table, sorted, on one line.
exports=$(awk '/\[Ordinal\/Name Pointer\] Table/ { inTable = 1; next }
               inTable && /^[[:space:]]*$/ { inTable = 0 }
               inTable && /\[ *[0-9]+\]/ { print $NF }' <<<"$dump" | sort | xargs)
if [ "$exports" != "$expected" ]; then
  echo "check-exports: $dll exports '$exports', expected exactly '$expected'" >&2
  fail=1
fi

runtime=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump" |
  grep -Ei '^(libgcc|libstdc\+\+|libwinpthread)' | xargs || true)
if [ -n "$runtime" ]; then
  echo "check-exports: $dll needs compiler runtime DLLs: $runtime" >&2
  fail=1
fi

if [ -n "$exe" ]; then
  # Member names of the import block whose DLL Name is Strokewatch.dll.
  imports=$("$objdump" -p "$exe" |
    awk 'tolower($0) ~ /dll name: strokewatch\.dll/ { inBlock = 1; next }
         inBlock && /^[[:space:]]*$/ { inBlock = 0 }
         inBlock && /^[[:space:]]*[0-9a-f]+[[:space:]]+[0-9]+[[:space:]]+[^[:space:]]+$/ {
           print $NF
         }' |
    sort | xargs)
  if [ "$imports" != "$expected" ]; then
    echo "check-exports: $exe imports '$imports' from Strokewatch.dll, expected '$expected'" >&2
    fail=1
  fi
fi

if [ "$fail" -eq 0 ]; then
  echo "check-exports: $dll exports exactly $expected${exe:+; $exe imports both}"
fi
exit "$fail"
