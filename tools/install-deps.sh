#!/usr/bin/env bash
# Installs what the builds and tests need on a fresh Debian machine. Idempotent: packages
# already present are skipped, so a warm machine pays nothing.
set -euo pipefail

packages=(
  cmake g++ make googletest libgtest-dev libbenchmark-dev valgrind python3
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
  wine64 wine32:i386 xvfb xauth fonts-ipafont-gothic
  osslsigncode openssl nsis zip unzip
  clang-14 libclang-rt-14-dev
)

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

install_missing() {
  local p missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  echo "install-deps: installing ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
}

# The shipped build is 32-bit: its Wine (wine32) comes from the i386 architecture.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "install-deps: adding the i386 architecture"
  "${sudo_cmd[@]}" dpkg --add-architecture i386
fi
install_missing "${packages[@]}"

# A kernel without 32-bit support refuses the 32-bit loader ("Exec format error"); Wine then
# runs under Debian's user-mode emulator (tools/lib/wine.sh), as it does anywhere when
# PALMDEX_WINE32_FORCE_QEMU=1 asks for the emulated path.
if [ "${PALMDEX_WINE32_FORCE_QEMU:-0}" = 1 ] || ! /usr/lib/wine/wine --version >/dev/null 2>&1; then
  install_missing qemu-user
fi
