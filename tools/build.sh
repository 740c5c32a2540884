#!/usr/bin/env bash
# Configures and builds a CMake preset quietly (make build, make test, make
# run): no directory changes, no "Built target", no per-file progress. What
# the compilers and CMake say (warnings, errors) passes through; on a
# terminal one line shows how far the build is. The configuration's own
# output is shown only when it fails.
#
# usage: tools/build.sh PRESET [JOBS]
#        tools/build.sh --filter   (only the filter, from standard input)
set -uo pipefail

# Drops the build's chatter from standard input; progress lines go to the
# terminal's last line when standard error is one.
quiet() {
  local tty=0
  [ -t 2 ] && tty=1
  awk -v tty="$tty" '
    function progress(text) { if (tty) { printf "\r\033[K%s", substr(text, 1, 100) > "/dev/stderr"; shown = 1 } }
    /^\[ *[0-9]+%\] / || /^\[[0-9]+\/[0-9]+\] / { progress($0); next }
    /^g?make(\[[0-9]+\])?: (Entering|Leaving) directory/ || /^g?make(\[[0-9]+\])?: Nothing to be done/ { next }
    /^Consolidate compiler generated dependencies/ || /^Scanning dependencies of target/ { next }
    /^-- / || /^ninja: (Entering|no work)/ { next }
    { if (shown) { printf "\r\033[K" > "/dev/stderr"; shown = 0 } print; fflush() }
    END { if (shown) printf "\r\033[K" > "/dev/stderr" }'
}

if [ "${1:-}" = --filter ]; then
  quiet
  exit 0
fi
preset=${1:?usage: tools/build.sh PRESET [JOBS]}
jobs=${2:-$(nproc 2>/dev/null || echo 2)}
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! cmake --preset "$preset" >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
# The preset's build folder; when make builds it, make prints no directories either.
dir=$(sed -n 's/^-- Build files have been written to: //p' "$log")
extra=()
if grep -q '^CMAKE_GENERATOR:INTERNAL=Unix Makefiles$' "$dir/CMakeCache.txt" 2>/dev/null; then
  extra=(-- --no-print-directory)
fi
cmake --build --preset "$preset" -j "$jobs" "${extra[@]}" 2>&1 | quiet
exit "${PIPESTATUS[0]}"
