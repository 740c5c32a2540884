#!/usr/bin/env bash
# Runs every program of the build's list (<build>/programs.txt, the tests'
# own left out), first as its host executable on the board model, then as its
# image on the instruction-set simulator, and shows what it sends on the
# serial console; a board build also shows its panel in the terminal (when it
# lit a pixel) and writes a PNG. A program that never halts (a clock, a line
# editor waiting for input) is stopped after 2 s of board time. Ends with the
# images' size report.
#
# usage: tools/run-all.sh [BUILD_DIR]   (default build/host, already built)
set -uo pipefail
build=${1:-build/host}
list=$build/programs.txt
sim=$build/bin/vesko-sim
report=$build/tests/bin/vesko-image-size-report
status=0
[ -f "$list" ] || { echo "run-all: $list is missing (make build makes it)" >&2; exit 1; }

# name variant board-only kind host image, the user's programs only.
mapfile -t programs < <(awk -F'\t' '!/^#/ && $4 == "program"' "$list")

# run TITLE PNG COMMAND...: one program run, with the report on stderr.
run() {
  local title=$1 png=$2
  shift 2
  echo "=== $title ==="
  if [ -n "$png" ]; then
    # The panel as text after the serial output, when the program lit a pixel.
    "$@" --report --run-for 2 --panel "$png" --panel-text </dev/null 2>&1 | awk -v png="$png" '
      /^┌/ { inside = 1; block = "" }
      inside { block = block $0 "\n"; if (/[█▀▄]/) lit = 1; if (/^└/) { inside = 0; if (lit) printf "%s(panel picture written to %s)\n", block, png } next }
      { print; fflush() }'
    [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
  else
    "$@" --report --run-for 2 </dev/null || status=1
  fi
  echo
}

for line in "${programs[@]}"; do
  IFS=$'\t' read -r name variant _ _ host _ <<<"$line"
  [ -x "$host" ] || continue
  png=""
  [ "$variant" = board ] && png=$build/$name.png
  run "$name (host build on the board model)" "$png" "$host"
done

if [ -x "$sim" ]; then
  for line in "${programs[@]}"; do
    IFS=$'\t' read -r name variant _ _ _ image <<<"$line"
    [ -f "$image" ] || continue
    png=""
    [ "$variant" = board ] && png=$build/$name.image.png
    run "$name.elf (image on the instruction-set simulator)" "$png" "$sim" run "$image"
  done
fi
if [ -x "$report" ]; then
  echo "=== image sizes ==="
  images=()
  for line in "${programs[@]}"; do
    IFS=$'\t' read -r _ _ _ _ _ image <<<"$line"
    [ -f "$image" ] && images+=("$image")
  done
  [ ${#images[@]} -eq 0 ] || "$report" "${images[@]}" | grep -v 'deepest call chain' || status=1
fi
exit $status
