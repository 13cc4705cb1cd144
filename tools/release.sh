#!/usr/bin/env bash
# Builds the shipped 32-bit Windows programs and their distribution: the portable zip and the
# installer in <build>/dist, both checked by tools/check-pe.py.
#
#   tools/release.sh [--test]
#
#   --test   then installs and uninstalls the staged files in a fresh Wine prefix
#            (packaging/tests/installer-test.sh)
#
# Settings, all from the environment:
#   PALMDEX_SIGN_PFX, PALMDEX_SIGN_PASSWORD_FILE   certificate to sign with (tools/sign.sh);
#                                                  without them the distribution is unsigned
#   PALMDEX_VERSION                                version in the file names (default: the
#                                                  build's cache, 0.1.0 at first)
#   PALMDEX_BUILD_DIR                              build folder (default: build/win32)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${PALMDEX_BUILD_DIR:-$root/build/win32}
run_test=0
for arg in "$@"; do
  case $arg in
    --test) run_test=1 ;;
    *) echo "usage: $0 [--test]" >&2; exit 2 ;;
  esac
done

version_arg=()
[ -z "${PALMDEX_VERSION:-}" ] || version_arg=(-DPALMDEX_VERSION="$PALMDEX_VERSION")

cd "$root"
cmake --preset win32 -B "$build" "${version_arg[@]}"
cmake --build "$build" -j2
cmake --build "$build" --target dist

echo "release: built"
ls -l "$build"/dist/*.zip "$build"/dist/*.exe
if [ -z "${PALMDEX_SIGN_PFX:-}" ] &&
  ! grep -q '^PALMDEX_SIGN_PFX:FILEPATH=..*' "$build/CMakeCache.txt"; then
  echo "release: UNSIGNED (no certificate given: PALMDEX_SIGN_PFX)"
fi

if ((run_test)); then
  "$root/packaging/tests/installer-test.sh" "$build/dist/stage"
fi
