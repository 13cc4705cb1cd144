#!/usr/bin/env bash
# The main demo: Palmdex under Wine on a virtual display (the shipped win32 build where wine32
# runs natively, else the win64 build: tools/lib/wine.sh's wine_build), a stand-in touch panel
# replaying a tour of every gesture (e2e/tour.gesture), with a settings file that also turns the
# glide after a flick and the drag lock on. Prints each gesture and what the desktop received,
# and writes into out/: trail.png (the pointer's trail with clicks and wheel turns marked, the
# glide's turns after a lift apart), tray.png and tray-menu.png (screenshots), tour.txt and the
# raw logs; then the session again at 150 % (LogPixels 144), the tray icon as drawn for 24 pixels:
# tray-144dpi.png.
#
# usage: tools/demo.sh [--build-dir DIR] [--no-build] [--out DIR]
#   --build-dir DIR  build to use or make (default build/win32 or build/win64)
#   --no-build       take the build as it is
#   --out DIR        where the results go (default out/)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=tools/lib/wine-options.sh
source "$root/tools/lib/wine-options.sh"
wine_options demo 14 -- "$@"
((${#words[@]} == 0)) || { echo "demo: unknown argument ${words[0]}" >&2; exit 2; }
out=${out:-$root/out}

started=$SECONDS
bash "$root/tools/install-deps.sh"

# shellcheck source=e2e/wine-session.sh
source "$root/e2e/wine-session.sh"
e2e_choose_build "$build_dir" || exit 1
build_dir=${build_dir:-$root/build/$e2e_build_kind}
if ((do_build)); then
  echo "demo: building the $e2e_build_kind programs in $build_dir"
  e2e_build "$build_dir" >"${TMPDIR:-/tmp}/palmdex-demo-build.log" 2>&1 || {
    cat "${TMPDIR:-/tmp}/palmdex-demo-build.log"
    exit 1
  }
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/palmdex-demo.XXXXXX")
export E2E_BIN=$work/bin E2E_OUT=$work E2E_APP=palmdex
e2e_stage "$build_dir" "$E2E_BIN" palmdex

# shellcheck disable=SC2016  # expanded on exit
wine_on_exit '[ -n "${PALMDEX_DEMO_KEEP:-}" ] || rm -rf "$work"'
trap 'exit 130' INT TERM
echo "demo: preparing a Wine prefix and a 1024x768 virtual display"
e2e_make_prefix 0
e2e_start_display 1024x768
rm -rf "$out"
echo
timeout --kill-after=5 150 python3 "$root/e2e/tour.py" "$out"
echo
echo "demo: the tray at 150 % (the e2e scenario dpi144)"
# A fresh display, as the scenario runner gives each scenario: nothing of the tour on it.
e2e_stop_display
e2e_start_display 1024x768
timeout --kill-after=5 120 python3 "$root/e2e/scenarios.py" run dpi144
cp "$work/dpi144/tray-144dpi.png" "$out/"
echo
echo "demo: done in $((SECONDS - started)) s"
