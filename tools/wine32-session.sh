#!/usr/bin/env bash
# A wine32 session kept up for several scripts (tools/lib/wine.sh: wine32_session_start): the
# gate starts one for Strokewatch and the numeric and ini tables, which join it through
# PALMDEX_WINE32_SESSION=DIR, and stops it at its end.
#
#   tools/wine32-session.sh start DIR
#   tools/wine32-session.sh stop DIR
set -euo pipefail
source "$(cd "$(dirname "$0")" && pwd)/lib/wine.sh"
case ${1:-} in
  start) wine32_session_start "${2:?usage: $0 start DIR}" ;;
  stop) wine32_session_stop "${2:?usage: $0 stop DIR}" ;;
  *) echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
