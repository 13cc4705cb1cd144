# Sourced by the scripts that run Windows programs under wine64. Gives them a private Wine
# prefix in a temporary folder ($wine_tmp/prefix), the 64-bit loader called directly (the
# plain `wine` wrapper would pick the missing 32-bit one) and, on exit, every Wine process
# of that prefix ended and the folder removed. Scripts with cleanup of their own call
# wine_cleanup from their trap.
wine=${WINE64:-/usr/lib/wine/wine64}
wineserver=${WINESERVER:-/usr/lib/wine/wineserver}
wine_tmp=$(mktemp -d "${TMPDIR:-/tmp}/palmdex-wine.XXXXXX")
export WINEPREFIX="$wine_tmp/prefix" WINEDEBUG=-all WINELOADER="$wine"
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installer prompts
wine_cleanup() {
  timeout 30 "$wineserver" -k >/dev/null 2>&1 || true
  rm -rf "$wine_tmp"
}
trap wine_cleanup EXIT
