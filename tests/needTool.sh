# Sourced by the checks that run an outside program:
#   needTool COMMAND HINT WHAT
# returns when COMMAND is installed; otherwise the check is skipped (exit
# status 77), unless QUENDARL_REQUIRE_NODE is set, as CI sets it: then WHAT
# must run and the check fails. HINT says how to install it.
needTool() {
  command -v "$1" >/dev/null && return 0
  if [ -n "${QUENDARL_REQUIRE_NODE:-}" ]; then
    echo "$1 is not installed, and $3 must run ($2)"
    exit 1
  fi
  echo "SKIPPED: $1 is not installed, so $3 did not run ($2)"
  exit 77
}
