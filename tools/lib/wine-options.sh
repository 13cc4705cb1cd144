# shellcheck shell=bash
# Sourced by the scripts that run Palmdex under Wine (the end-to-end runner, the demo, the
# measurements in tools/perf/): the options they share, parsed in one place.
#
#   wine_options NAME HELP_LINES [OPTION...] -- "$@"
#
# Sets build_dir (--build-dir DIR), do_build (0 with --no-build) and out (--out DIR). Each
# OPTION the script takes besides those is a flag (such as --gestures), which lands in `flags`
# when given, or, written with a trailing "=" (such as --app=), an option with a value, which
# lands in the associative array `values` under its name without the "=". Every other word
# lands in `words`. -h prints the script's header up to line HELP_LINES; an unknown option ends
# the script with 2.
declare -A values
wine_options() {
  local name=$1 help=$2 known=()
  shift 2
  while (($#)) && [ "$1" != -- ]; do known+=("$1"); shift; done
  (($#)) && shift
  build_dir= do_build=1 out= flags=() words=() values=()
  while (($#)); do
    case $1 in
      --build-dir) build_dir=$(realpath -m "$2"); shift 2 ;;
      --no-build) do_build=0; shift ;;
      --out) out=$(realpath -m "$2"); shift 2 ;;
      -h|--help) sed -n "2,${help}p" "$0"; exit 0 ;;
      -*)
        if [[ " ${known[*]} " == *" $1= "* ]] && (($# >= 2)); then
          values[$1]=$2
          shift 2
        elif [[ " ${known[*]} " == *" $1 "* ]]; then
          flags+=("$1")
          shift
        else
          echo "$name: unknown option $1" >&2
          exit 2
        fi ;;
      *) words+=("$1"); shift ;;
    esac
  done
}
