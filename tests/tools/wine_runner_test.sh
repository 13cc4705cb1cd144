#!/usr/bin/env bash
# wine_run_to_end against stand-in loaders: a program that reaches its last line passes; one
# that hangs or crashes fails on its first run with a note, and is never run again; only qemu's
# own crash message, and only under qemu-i386, earns the one more run, with a note. A script
# that joined a kept wine32 session leaves that session's server alone.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=tools/lib/wine.sh
source "$root/tools/lib/wine.sh"
source "$root/tools/lib/check.sh"
wineserver=true  # nothing to end: no Wine runs here

loader=$wine_tmp/loader
runs=$wine_tmp/runs
# The stand-in loader: counts its runs, then behaves as its first argument says.
cat >"$loader" <<'STANDIN'
#!/usr/bin/env bash
echo run >>"$RUNS"
n=$(wc -l <"$RUNS")
case $1 in
  ends) echo "== end" ;;
  hangs) exec sleep 30 ;;
  crashes) echo "half"; kill -SEGV $$ ;;
  qemu-once) if [ "$n" = 1 ]; then echo "qemu: uncaught target signal 11 (Segmentation fault) - core dumped" >&2; exit 139; fi
             echo "== end" ;;
  qemu-always) echo "qemu: uncaught target signal 11 (Segmentation fault) - core dumped" >&2; exit 139 ;;
esac
STANDIN
chmod +x "$loader"
wine=$loader
export RUNS=$runs

# case VIA WHAT SECONDS -> "status runs notes". The time bounds a run that ends by itself only
# loosely: the gate runs this at idle priority beside busier stages.
run_case() {
  wine32_via=$1
  : >"$runs"
  local status=0 output
  output=$(wine_run_to_end "$3" "$wine_tmp/out" "$wine_tmp/err" '== end' "$2" 2>/dev/null) || status=$?
  echo "$status $(wc -l <"$runs") $(grep -c '^note: ' <<<"$output")"
}

check "a program that reaches its end passes, run once, no note" same "$(run_case native ends 30)" "0 1 0"
check "a hung program fails on its first run, with a note" same "$(run_case qemu-i386 hangs 1)" "1 1 1"
check "a crashed program fails on its first run, with a note" same "$(run_case native crashes 30)" "1 1 1"
check "a crashed program under qemu-i386 without qemu's message is not run again" same \
  "$(run_case qemu-i386 crashes 30)" "1 1 1"
check "qemu's own crash under qemu-i386 runs once more, with a note" same \
  "$(run_case qemu-i386 qemu-once 30)" "0 2 1"
check "qemu's crash twice fails after the one more run" same "$(run_case qemu-i386 qemu-always 30)" "1 2 2"
check "qemu's message where wine32 runs natively earns no second run" same \
  "$(run_case native qemu-once 30)" "1 1 1"

# A script that joined a kept wine32 session (wine32_prepare with PALMDEX_WINE32_SESSION) leaves
# its server alone, on the one more run and at its exit, since other stages run in it; a script
# with a session of its own ends it both times. The stand-in server notes what it is asked.
asked=$wine_tmp/asked
server=$wine_tmp/server
printf '#!/bin/sh\necho "$*" >>%q\n' "$asked" >"$server"
chmod +x "$server"
session=$wine_tmp/session
mkdir -p "$session"
printf 'export WINEPREFIX=%q\nwine=%q wineserver=%q wine32_via=qemu-i386\n' \
  "$session/prefix" "$loader" "$server" >"$session/env"
: >"$session/up"
# asked_of_server JOINS: what the server was asked by a script whose program qemu crashed once.
asked_of_server() {
  : >"$asked"
  : >"$runs"
  PALMDEX_WINE32_SESSION=$session bash -c '
    source "$1/tools/lib/wine.sh"
    if [ "$2" = joins ]; then wine32_prepare >/dev/null; else wineserver=$3 wine32_via=qemu-i386 wine=$4; fi
    wine_run_to_end 30 "$wine_tmp/out" "$wine_tmp/err" "== end" qemu-once >/dev/null 2>&1' \
    _ "$root" "$1" "$server" "$loader"
  tr '\n' ' ' <"$asked"
}
check "a script in the kept session never ends its server" same "$(asked_of_server joins)" ""
check "a script with a session of its own ends it after the crash and at its exit" same \
  "$(asked_of_server own)" "-k -k "
check_summary wine_runner_test
