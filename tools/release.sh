#!/usr/bin/env bash
# Builds the shipped 32-bit Windows programs and their distribution in <build>/dist: the
# portable zip, the installer (Palmdex-V-setup.exe when signed, Palmdex-V-setup-unsigned.exe
# otherwise, see packaging/README.md) and the symbols archive of the stripped programs, all
# checked by tools/check-pe.py. V is the project's version (project() in CMakeLists.txt).
#
#   tools/release.sh [--built] [--test]
#
#   --built  the build folder is configured and built already (the test command's win32 stage
#            did it): only the distribution is made, so that other stages may use the folder
#            meanwhile without its build files being written anew under them
#   --test   then checks the distribution as far as this machine can
#            (packaging/tests/installer-test.sh): the installer built under LC_ALL=C keeps its
#            Japanese texts; in a fresh 32-bit Wine prefix it installs per machine, gives a
#            second user their settings, and uninstalls
#
# Settings, all from the environment (or the build's CMake cache of the same names):
#   PALMDEX_SIGN_PFX, PALMDEX_SIGN_PASSWORD_FILE   certificate to sign with (tools/sign.sh);
#                                                  without them the distribution is unsigned
#   PALMDEX_SIGN_TIMESTAMP_URL                     RFC 3161 time-stamping server; a signature
#                                                  without a time stamp dies with its
#                                                  certificate, and Hoistel stops starting
#   PALMDEX_SIGN_CA_FILE, PALMDEX_SIGN_TSA_CA_FILE  certificate authorities the signatures and
#                                                  time stamps are checked against
#                                                  (tools/check-pe.py; default: the system's)
#   PALMDEX_BUILD_DIR                              build folder (default: build/win32)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${PALMDEX_BUILD_DIR:-$root/build/win32}
run_test=0
built=0
for arg in "$@"; do
  case $arg in
    --test) run_test=1 ;;
    --built) built=1 ;;
    *) echo "usage: $0 [--built] [--test]" >&2; exit 2 ;;
  esac
done

cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt" 2>/dev/null || true; }

cd "$root"
if ((!built)); then
  cmake --preset win32 -B "$build"
  cmake --build "$build" -j2
fi
rm -f "$build"/dist/Palmdex-*
cmake --build "$build" --target dist

echo "release: built"
ls -l "$build"/dist/Palmdex-*
pfx=${PALMDEX_SIGN_PFX:-$(cache_value PALMDEX_SIGN_PFX)}
timestamp=${PALMDEX_SIGN_TIMESTAMP_URL:-$(cache_value PALMDEX_SIGN_TIMESTAMP_URL)}
if [ -z "$pfx" ]; then
  echo "release: UNSIGNED (no certificate given: PALMDEX_SIGN_PFX): the installer is the"
  echo "release: -unsigned one, whose shortcuts start Palmdex.exe without UI access"
elif [ -z "$timestamp" ]; then
  cat <<'EOF'
release: ************************************************************************
release: WARNING: SIGNED WITHOUT A TIME STAMP (PALMDEX_SIGN_TIMESTAMP_URL is not set).
release: The signatures end when the certificate expires; from then on Windows
release: refuses to start Hoistel.exe. Set PALMDEX_SIGN_TIMESTAMP_URL to an RFC 3161
release: time-stamping server and build the release again.
release: ************************************************************************
EOF
else
  echo "release: signed and time-stamped by $timestamp"
fi

if ((run_test)); then
  # The test runs each program once (once more only for qemu-i386's own crash) and says so.
  "$root/packaging/tests/installer-test.sh" "$build/dist/stage" "$build"/dist/Palmdex-*-setup*.exe
fi
