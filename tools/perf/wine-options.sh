# shellcheck shell=bash
# Sourced by the Wine measurements: the options they all take, parsed in one place.
#
#   wine_perf_options NAME HELP_LINES [FLAG...] -- "$@"
#
# Sets build_dir (--build-dir DIR), do_build (0 with --no-build) and out (--out DIR); each
# FLAG (an option without a value, such as --gestures) that is given lands in `flags`, every
# other word in `words`. -h prints the script's header up to line HELP_LINES; an unknown option
# ends the script with 2.
wine_perf_options() {
  local name=$1 help=$2 known=()
  shift 2
  while (($#)) && [ "$1" != -- ]; do known+=("$1"); shift; done
  (($#)) && shift
  build_dir= do_build=1 out= flags=() words=()
  while (($#)); do
    case $1 in
      --build-dir) build_dir=$(realpath -m "$2"); shift 2 ;;
      --no-build) do_build=0; shift ;;
      --out) out=$(realpath -m "$2"); shift 2 ;;
      -h|--help) sed -n "2,${help}p" "$0"; exit 0 ;;
      -*) [[ " ${known[*]} " == *" $1 "* ]] || { echo "$name: unknown option $1" >&2; exit 2; }
          flags+=("$1"); shift ;;
      *) words+=("$1"); shift ;;
    esac
  done
}
