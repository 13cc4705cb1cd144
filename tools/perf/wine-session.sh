# shellcheck shell=bash
# Sourced by the Wine measurements, after they set root, build_dir (empty: the build
# tools/lib/wine.sh's wine_build picks), do_build and out (empty: <build>/wine-perf): builds
# (unless do_build is 0) and stages the programs the rig's way, then makes a fresh prefix and
# a virtual display; everything is ended and removed on exit (tools/lib/wine.sh's clean-up).
# shellcheck source=e2e/wine-session.sh
source "$root/e2e/wine-session.sh"
e2e_choose_build "$build_dir" || exit 2
build_dir=${build_dir:-$root/build/$e2e_build_kind}
out=${out:-$build_dir/wine-perf}
echo "measuring the $e2e_build_kind build in $build_dir"
mkdir -p "$out"
if ((do_build)); then
  e2e_build "$build_dir" >"$out/build.log" 2>&1 || { cat "$out/build.log"; exit 2; }
fi
export E2E_BIN=$out/bin E2E_OUT=$out E2E_APP=palmdex
e2e_stage "$build_dir" "$E2E_BIN" palmdex

trap 'exit 130' INT TERM
echo "before: $(uptime)"
e2e_make_prefix 0
e2e_start_display 1024x768
