# shellcheck shell=bash
# The one Wine plumbing: sourced by every script that runs Windows programs under Wine (the
# tables, the installer test, Strokewatch, the end-to-end rig through e2e/wine-session.sh, the
# demo, the measurements). Gives them the environment, a private Wine prefix in a temporary
# folder ($wine_tmp/prefix) and, on exit, every Wine process of that prefix ended and the folder
# removed.
#
# Clean-up: sourcing installs one EXIT trap and keeps any the caller had set before (it runs
# last). A script with clean-up of its own registers it with wine_on_exit instead of setting a
# trap, which would replace this one; calling wine_cleanup itself is harmless too.
#
# By default $wine is the 64-bit loader (the plain `wine` wrapper would pick the 32-bit one).
# A script that runs the shipped 32-bit files calls wine32_prepare first: $wine becomes the
# 32-bit loader in a WINEARCH=win32 prefix. Where the kernel refuses 32-bit code ("Exec format
# error"), the loader runs under qemu-i386 (see wine32_prepare). When neither works,
# wine32_prepare prints "not run: <reason>" and returns 1; the caller must fail, never skip.
# wine64_with_wow does the same for a win64 prefix that runs 32-bit programs as 64-bit Windows
# does (the 32-bit installer on a 64-bit machine). wine_run_to_end runs a table program until
# its last line, with a time limit, once more only where qemu-i386 itself says it crashed.
wine=${WINE64:-/usr/lib/wine/wine64}
wineserver=${WINESERVER:-$(dirname "$wine")/wineserver}
wine_tmp=$(mktemp -d "${TMPDIR:-/tmp}/palmdex-wine.XXXXXX")
export WINEPREFIX="$wine_tmp/prefix" WINEDEBUG=${WINEDEBUG:--all} WINELOADER="$wine"
# No Mono or Gecko installer prompts; and no winemenubuilder, which turns every shortcut an
# installer makes into a menu entry and icons in the user's own desktop (~/.local/share).
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
wine32_via=  # "native" or "qemu-i386" once wine32_prepare succeeded
wine32_tree=  # where the qemu-i386 loader tree goes (empty: $wine_tmp/wine32)
wine32_shared=0  # 1: this script joined a kept wine32 session (wine32_session_start), not its own
wine_keep=0  # 1: the prefix outlives the script (it is named on exit)
# wine_pids_running TEXT: the processes (other than this shell) whose command line holds TEXT.
wine_pids_running() {
  local dir words
  for dir in /proc/[0-9]*; do
    [ "${dir#/proc/}" = $$ ] || [ "${dir#/proc/}" = "$BASHPID" ] && continue
    { mapfile -d '' words <"$dir/cmdline"; } 2>/dev/null || continue
    [[ "${words[*]}" != *"$1"* ]] || echo "${dir#/proc/}"
  done
}
# wine_stray_pids [FOLDER]: this script's Wine processes that outlived their wineserver (under
# qemu-i386 a crashed server leaves its services running): every process whose environment
# names a prefix in FOLDER ($wine_tmp: whatever this script started after sourcing this file),
# or whose command line runs a loader from it (a process may show up twice).
wine_stray_pids() {
  local dir words entry root=${1:-$wine_tmp}
  for dir in /proc/[0-9]*; do
    [ "${dir#/proc/}" = $$ ] || [ "${dir#/proc/}" = "$BASHPID" ] && continue
    # Bash's own reads: no process of this search shows up in it.
    { mapfile -d '' words <"$dir/environ"; } 2>/dev/null || continue
    for entry in "${words[@]}"; do
      [[ $entry == "WINEPREFIX=$root/"* ]] && { echo "${dir#/proc/}"; continue 2; }
    done
  done
  wine_pids_running "$root/"
}
# wine_end_strays [FOLDER]: ends them (wine_stray_pids), named on stderr.
wine_end_strays() {
  local stray=() pid
  mapfile -t stray < <(wine_stray_pids "$@")
  local -A seen=()
  for pid in "${stray[@]}"; do seen[$pid]=1; done
  stray=("${!seen[@]}")
  if ((${#stray[@]})); then
    echo "wine: ended Wine processes that outlived their server: $(ps -o pid=,args= -p "$(IFS=,; echo "${stray[*]}")" | tr -s ' ' | tr '\n' ';')" >&2
    kill -9 "${stray[@]}" 2>/dev/null || true
  fi
}
wine_cleanup() {
  [ -d "$wine_tmp" ] || return 0
  # A kept session is ended by whoever started it, not by each script that joined it.
  ((wine32_shared)) || timeout 30 "$wineserver" -k >/dev/null 2>&1 || true
  wine_end_strays
  if ((wine_keep)); then
    echo "wine: prefix kept in $WINEPREFIX"
  else
    rm -rf "$wine_tmp"
  fi
}

# wine_on_exit CMD: CMD runs on exit, before the prefix is removed; the last registered first.
wine_exit_hooks=()
wine_on_exit() { wine_exit_hooks=("$1" "${wine_exit_hooks[@]}"); }
wine_exit() {
  local hook
  for hook in "${wine_exit_hooks[@]}"; do eval "$hook" || true; done
  wine_cleanup
}
wine_trap_command() { eval "set -- $1"; printf '%s' "$3"; }  # `trap -- 'CMD' EXIT` -> CMD
wine_caller_trap=$(trap -p EXIT)
[ -z "$wine_caller_trap" ] || wine_exit_hooks=("$(wine_trap_command "$wine_caller_trap")")
trap wine_exit EXIT

# wine_start_display WxH: a fresh X server (Xvfb) on a display number it picks itself, as
# DISPLAY; wine_stop_display ends it, and so does the exit.
wine_xvfb_pid=
wine_start_display() {
  local size=$1 fifo display
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$fifo" >/dev/null 2>&1 &
  wine_xvfb_pid=$!
  if ! read -r -t 20 display <"$fifo"; then
    rm -f "$fifo"
    echo "wine: Xvfb did not start" >&2
    return 1
  fi
  rm -f "$fifo"
  export DISPLAY=:$display
}
wine_stop_display() {
  [ -n "$wine_xvfb_pid" ] || return 0
  kill "$wine_xvfb_pid" 2>/dev/null || true
  wait "$wine_xvfb_pid" 2>/dev/null || true
  wine_xvfb_pid=
}
wine_on_exit wine_stop_display

wine64_loader=$wine
wine32_loader=${WINE32:-/usr/lib/wine/wine}
wine32_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
wine32_qemu=${QEMU_I386:-qemu-i386}

# wine32_native: whether the kernel runs the 32-bit loader itself. PALMDEX_WINE32_FORCE_QEMU=1
# pretends it does not, so the emulated path can be tried on any machine.
wine32_native() {
  [ "${PALMDEX_WINE32_FORCE_QEMU:-0}" = 1 ] && return 1
  "$wine32_loader" --version >/dev/null 2>&1
}

# wine_build: the build the Wine stages that could take either run on, on its own line
# (win32 or win64), and why on stderr. The shipped 32-bit files wherever wine32 runs natively;
# where the kernel refuses 32-bit code, wine32 would run only under qemu-i386, too slow for the
# end-to-end scenarios, the demo and the measurements, so they stay on win64 there.
# PALMDEX_WINE_BUILD=win32 or win64 chooses instead (win32 then runs under emulation if it must).
wine_build() {
  case ${PALMDEX_WINE_BUILD:-} in
    win32 | win64)
      echo "$PALMDEX_WINE_BUILD"
      echo "wine: the $PALMDEX_WINE_BUILD build, as PALMDEX_WINE_BUILD asks" >&2
      return 0 ;;
    '') ;;
    *) echo "wine: PALMDEX_WINE_BUILD=$PALMDEX_WINE_BUILD is neither win32 nor win64" >&2
       return 1 ;;
  esac
  if wine32_native; then
    echo win32
    echo "wine: the shipped win32 build (this kernel runs 32-bit code)" >&2
  else
    echo win64
    echo "wine: the win64 build (wine32 would run only under qemu-i386 emulation here)" >&2
  fi
}

# wine_use_build NAME: the loader and prefix for that build: wine32_prepare for win32; the
# 64-bit loader, already set, for win64.
wine_use_build() {
  case $1 in
    win32) wine32_prepare ;;
    win64) return 0 ;;
    *) echo "not run: no Wine loader for a build named $1" && return 1 ;;
  esac
}

# wine32_qemu_tree DIR: a copy of the 32-bit loader beside a stand-in for wine-preloader that
# runs it under qemu-i386. The loader finds ntdll, its DLLs and data relative to its own folder
# (links to the installed ones), and starts every child process through <its folder>/wine-preloader,
# so the children take the same way without the kernel's help. WINELOADER alone is not enough:
# Debian's loader does not consult it for a child of its own architecture.
wine32_qemu_tree() {
  local dir=$1 qemu
  qemu=$(command -v "$wine32_qemu") || return 1
  mkdir -p "$dir/lib/wine" "$dir/share"
  cp "$wine32_loader" "$dir/lib/wine/wine"
  ln -s "$(cd "$(dirname "$wine32_loader")/.." && pwd)/i386-linux-gnu" "$dir/lib/i386-linux-gnu"
  ln -s /usr/share/wine "$dir/share/wine"
  printf '#!/bin/sh\n# argv: the loader, then its arguments\nexec %q "$@"\n' "$qemu" \
    >"$dir/lib/wine/wine-preloader"
  printf '#!/bin/sh\nexec %q %q "$@"\n' "$qemu" "$dir/lib/wine/wine" >"$dir/lib/wine/wine-qemu"
  chmod +x "$dir/lib/wine/wine-preloader" "$dir/lib/wine/wine-qemu"
}

# wine32_emulated DIR: the one way to 32-bit Wine where the kernel refuses 32-bit code: a
# qemu-i386 loader tree in DIR (wine32_qemu_tree) and the environment it needs. Prints
# "not run: <reason>" and returns 1 when that cannot be had.
wine32_emulated() {
  if ! command -v "$wine32_qemu" >/dev/null; then
    echo "not run: the kernel refuses 32-bit code and qemu-i386 (qemu-user) is not installed"
    return 1
  fi
  if ! wine32_qemu_tree "$1"; then
    echo "not run: the kernel refuses 32-bit code and the qemu-i386 loader tree could not be made"
    return 1
  fi
  wine32_via=qemu-i386
  # The loader re-executes itself to reserve its address space, which it cannot do here.
  export WINELOADERNOEXEC=1
  # qemu's guest address space: 2 GB of Windows user space and a little above it. The default
  # (4 GB) costs each Wine process a minute of start-up reserving the space above 2 GB.
  export QEMU_RESERVED_VA=${QEMU_RESERVED_VA:-0x81000000}
}

# wine32_prepare: switch this script to the 32-bit loader and a win32 prefix, and make the prefix.
# Where PALMDEX_WINE32_SESSION names a kept session that is up (wine32_session_start), it joins
# that one instead.
wine32_prepare() {
  if [ -n "${PALMDEX_WINE32_SESSION:-}" ] && [ -f "$PALMDEX_WINE32_SESSION/up" ]; then
    # shellcheck disable=SC1091
    source "$PALMDEX_WINE32_SESSION/env"
    wine32_shared=1
    echo "wine32: $wine32_via loader, in the kept session of $PALMDEX_WINE32_SESSION"
    return 0
  fi
  if [ ! -x "$wine32_loader" ]; then
    echo "not run: the 32-bit Wine loader $wine32_loader is missing (wine32, tools/install-deps.sh)"
    return 1
  fi
  timeout 30 "$wineserver" -k >/dev/null 2>&1 || true
  # The 64-bit server serves a 32-bit prefix, and runs without emulation.
  wineserver=${WINESERVER:-/usr/lib/wine/wineserver64}
  export WINESERVER=$wineserver WINEARCH=win32
  if wine32_native; then
    wine=$wine32_loader
    wine32_via=native
  else
    wine32_emulated "${wine32_tree:-$wine_tmp/wine32}" || return 1
    wine=${wine32_tree:-$wine_tmp/wine32}/lib/wine/wine-qemu
  fi
  export WINELOADER=$wine
  # Under emulation a fresh prefix costs minutes, so the first one made is kept as a template in
  # the build tree and later runs start from a copy of it (the same loader and Wine version).
  local template=${PALMDEX_WINE32_TEMPLATE:-$wine32_root/build/wine32-prefix}
  local key
  key="$wine32_via $(cksum <"$wine32_loader") $(cksum </usr/share/wine/wine.inf 2>/dev/null || true)"
  # Stages that run side by side make the template once: the first makes it, the others wait
  # for it and copy it.
  local lock= status=0
  if [ -d "$(dirname "$template")" ]; then
    exec {lock}>"$template.lock"
    flock "$lock"
  fi
  wine32_prefix_from "$template" "$key" || status=$?
  # Released here, not at exit: the Wine server started meanwhile holds the descriptor too.
  if [ -n "$lock" ]; then
    flock -u "$lock"
    exec {lock}>&-
  fi
  return "$status"
}

# wine32_prefix_from TEMPLATE KEY: $WINEPREFIX as a copy of TEMPLATE where it was made for KEY
# (loader and Wine version), else made here and kept as TEMPLATE.
wine32_prefix_from() {
  local template=$1 key=$2 reason=
  if [ -f "$template/.palmdex-template" ] && [ "$(cat "$template/.palmdex-template")" = "$key" ]; then
    mkdir -p "$WINEPREFIX"
    cp -a "$template/." "$WINEPREFIX/"
    rm -f "$WINEPREFIX/.palmdex-template"
    echo "wine32: $wine32_via loader, prefix copied from $template"
    return 0
  fi
  local log=$wine_tmp/wine32-start.log attempt
  # Under emulation a first boot now and then dies in qemu (a guest crash, not ours): a second,
  # on a prefix made anew, is the only retry of the making.
  for attempt in 1 2; do
    reason=
    if ! timeout "${PALMDEX_WINE32_BOOT_SECONDS:-300}" "$wine" wineboot -i >"$log" 2>&1; then
      reason="making the win32 prefix failed or timed out"
    elif [ ! -f "$WINEPREFIX/drive_c/windows/system32/kernel32.dll" ]; then
      reason="the win32 prefix has no kernel32.dll after wineboot"
    fi
    [ -n "$reason" ] && [ "$attempt" = 1 ] && [ "$wine32_via" = qemu-i386 ] || break
    echo "wine32: $reason; making the prefix once more"
    timeout 30 "$wineserver" -k >/dev/null 2>&1 || true
    rm -rf "$WINEPREFIX"
  done
  if [ -n "$reason" ]; then
    echo "not run: wine32 ($wine32_via): $reason; last lines of its output:"
    grep -v '^\s*$' "$log" | tail -8 | sed 's/^/  /'
    return 1
  fi
  timeout 120 "$wineserver" -w || true
  # The copy is put in place whole: a stage cut off while copying leaves no half template.
  local copy
  if [ -d "$(dirname "$template")" ] && copy=$(mktemp -d "$template.new.XXXXXX"); then
    if cp -a "$WINEPREFIX/." "$copy/" && printf '%s\n' "$key" >"$copy/.palmdex-template"; then
      rm -rf "$template" && mv -T "$copy" "$template"
    fi
    rm -rf "$copy"
  fi
  echo "wine32: $wine32_via loader, prefix ready"
}

# wine32_session_start DIR: a win32 prefix in DIR/prefix (a copy of the template, which is made
# first where it is missing) whose Wine session is started and kept up: the server persistent,
# its services running, on an X server of its own. DIR/env then holds what a script needs to
# join it: with PALMDEX_WINE32_SESSION=DIR, wine32_prepare joins it instead of copying a prefix
# of its own. Under qemu-i386 a session's start costs a minute or more of emulated services;
# the stages that join pay it once between them. wine32_session_stop DIR ends all of it.
wine32_session_start() {
  local dir=$1
  mkdir -p "$dir"
  wine32_tree=$dir/wine32
  export WINEPREFIX=$dir/prefix
  wine32_prepare || return 1
  wine_start_display 1024x768 || return 1
  echo "$wine_xvfb_pid" >"$dir/xvfb.pid"
  wine_xvfb_pid=  # outlives this script
  {
    local name
    for name in WINEPREFIX WINESERVER WINEARCH WINELOADER DISPLAY WINELOADERNOEXEC QEMU_RESERVED_VA; do
      [ -z "${!name+set}" ] || printf 'export %s=%q\n' "$name" "${!name}"
    done
    printf 'wine=%q wineserver=%q wine32_via=%q\n' "$wine" "$wineserver" "$wine32_via"
  } >"$dir/env"
  "$wineserver" -p </dev/null >/dev/null 2>&1
  if ! timeout "${PALMDEX_WINE32_BOOT_SECONDS:-300}" "$wine" cmd /c exit </dev/null \
    >"$dir/start.log" 2>&1; then
    echo "not run: the wine32 session ($wine32_via) did not start; last lines of its output:"
    grep -v '^\s*$' "$dir/start.log" | tail -8 | sed 's/^/  /'
    return 1
  fi
  : >"$dir/up"
  # This script's own clean-up on exit leaves the session alone.
  export WINEPREFIX=$wine_tmp/prefix
  echo "wine32: $wine32_via loader, session kept up in $dir"
}

# wine32_session_stop DIR: ends the session wine32_session_start kept up (its server, whatever
# of it outlived the server, its X server) and removes DIR.
wine32_session_stop() {
  local dir=$1 pid
  [ -d "$dir" ] || return 0
  if [ -f "$dir/env" ]; then
    (
      # shellcheck disable=SC1091
      source "$dir/env"
      timeout 30 "$wineserver" -k >/dev/null 2>&1 || true
    )
  fi
  if read -r pid <"$dir/xvfb.pid" 2>/dev/null; then kill "$pid" 2>/dev/null || true; fi
  # The server's clients and the X server (which carries the session's prefix in its environment
  # too) take a moment to go; what is still there after 5 s is ended.
  local tries
  for ((tries = 0; tries < 50; tries++)); do
    [ -n "$(wine_stray_pids "$dir")" ] || break
    sleep 0.1
  done
  wine_end_strays "$dir"
  rm -rf "$dir"
}

# wine_emulator_crashed LOG: whether LOG shows qemu-i386's own crash of a guest ("qemu: uncaught
# target signal ..."), and only when this script runs wine32 under qemu-i386. That message is
# the emulator's, never the program's: nothing else justifies running a program once more.
wine_emulator_crashed() {
  [ "$wine32_via" = qemu-i386 ] && grep -q '^qemu: uncaught target signal' "$1" 2>/dev/null
}

# wine_session_end WHAT: waits for the Wine session to end after WHAT returned: 30 s, then it is
# ended and named on a "note:" line (a session that outlives its program is a fault to see, not
# a wait to sit out).
wine_session_end() {
  timeout 30 "$wineserver" -w 2>/dev/null && return 0
  echo "note: the Wine session did not end within 30 s after $1; ended it"
  timeout 30 "$wineserver" -k >/dev/null 2>&1 || true
  return 1
}

# wine_run_to_end SECONDS OUT ERR MARK CMD...: runs CMD (a Windows program under $wine, with its
# arguments) with its output, CR LF made LF, in OUT and its messages in ERR, and succeeds when a
# line of the output matches MARK (an extended regular expression for the whole line): the
# program ran to its end, whatever the loader's exit code (Wine under emulation may fail on its
# way out after the program is done). A run that never reached MARK fails with the last lines of
# its messages on stderr and a "note:" line; a run that hung (its time ran out) is never run
# again. Only where qemu-i386 says it crashed a guest (wine_emulator_crashed) does the run go
# once more, and a "note:" line says so.
wine_run_to_end() {
  local seconds=$1 out=$2 err=$3 mark=$4 attempt rc name
  shift 4
  name=$(basename "$1")
  for attempt in 1 2; do
    rc=0
    timeout "$seconds" "$wine" "$@" >"$out.raw" 2>"$err" || rc=$?
    tr -d '\r' <"$out.raw" >"$out"
    grep -Eqx -- "$mark" "$out" && return 0
    echo "wine: $name stopped short (exit $rc, $(wc -l <"$out") lines of output); its last messages:" >&2
    grep -v -e '^\s*$' -e '^wine: ' "$err" | tail -5 | sed 's/^/  /' >&2
    if ((rc == 124)); then
      echo "note: $name hung: no end within $seconds s"
      break
    fi
    if [ "$attempt" = 1 ] && wine_emulator_crashed "$err"; then
      echo "note: $name: qemu-i386 crashed a guest process; ran it once more"
      ((wine32_shared)) || timeout 30 "$wineserver" -k >/dev/null 2>&1 || true
      continue
    fi
    echo "note: $name stopped short (exit $rc)"
    break
  done
  return 1
}

# wine64_with_wow [PREFIX]: switch this script to the 64-bit loader and a win64 prefix (PREFIX,
# or $WINEPREFIX) in which 32-bit programs run as on 64-bit Windows (Program Files (x86),
# SysWOW64, the 32-bit registry view), and make the prefix. The 64-bit loader starts a 32-bit
# program through "wine-preloader" beside itself, so where the kernel refuses 32-bit code a copy
# of it goes beside the 32-bit loader in a qemu-i386 tree (wine32_qemu_tree): it runs natively,
# its 32-bit children under qemu. Prints "not run: <reason>" and returns 1 when that cannot be
# had; the caller must fail, never skip.
wine64_with_wow() {
  local prefix=${1:-$WINEPREFIX} dir=$wine_tmp/wow64 log=$wine_tmp/wine64-wow-start.log
  if [ ! -x "$wine32_loader" ] || [ ! -x "$wine64_loader" ]; then
    echo "not run: $wine64_loader or $wine32_loader is missing (wine64 and wine32, tools/install-deps.sh)"
    return 1
  fi
  timeout 30 "$wineserver" -k >/dev/null 2>&1 || true
  wineserver=${WINESERVER:-/usr/lib/wine/wineserver64}
  export WINEPREFIX=$prefix WINESERVER=$wineserver WINEARCH=win64
  wine=$wine64_loader
  if wine32_native; then
    wine32_via=native
  else
    wine32_emulated "$dir" || return 1
    # The loader finds ntdll relative to its own folder, and its 32-bit sibling there too.
    cp "$wine64_loader" "$dir/lib/wine/wine64"
    ln -sfn "$(cd "$(dirname "$wine64_loader")/.." && pwd)/x86_64-linux-gnu" \
      "$dir/lib/x86_64-linux-gnu"
    wine=$dir/lib/wine/wine64
  fi
  export WINELOADER=$wine
  # Making the prefix runs 32-bit set-up programs as well (SysWOW64 is filled by them).
  if ! timeout "${PALMDEX_WINE32_BOOT_SECONDS:-300}" "$wine" wineboot -i >"$log" 2>&1 ||
    ! timeout 120 "$wineserver" -w ||
    [ ! -f "$WINEPREFIX/drive_c/windows/syswow64/kernel32.dll" ]; then
    echo "not run: wine64 with 32-bit programs ($wine32_via): the prefix has no SysWOW64; last lines of its output:"
    grep -v '^\s*$' "$log" | tail -8 | sed 's/^/  /'
    return 1
  fi
  echo "wine64: a win64 prefix running 32-bit programs ($wine32_via)"
}
