# Sourced by shell tests: `check "what" command...` counts a pass or prints FAIL (the command's
# output goes to $check_log); `fails` inverts a command; `same got expected` compares.
# End a script with `check_summary`, which prints "N passed, N failed" and sets the status.
check_log=${check_log:-/dev/null}
passes=0
failures=0
check() {
  local what=$1
  shift
  if "$@" >>"$check_log" 2>&1; then
    passes=$((passes + 1))
  else
    echo "FAIL: $what" >&2
    failures=$((failures + 1))
  fi
}
fails() { ! "$@"; }
same() { [ "$1" = "$2" ] || { echo "got '$1', expected '$2'"; return 1; }; }
check_summary() {
  echo "${1:-checks}: $passes passed, $failures failed"
  ((failures == 0))
}
