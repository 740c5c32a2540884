#!/usr/bin/env bash
# Runs every program that exists, first as its host executable on the board
# model, then as its image on the instruction-set simulator, and shows what
# it sends on the serial console; a program with a panel also shows the panel
# in the terminal and writes a PNG. Ends with the images' size report.
set -uo pipefail
bin=${1:-build/host/bin}
build=$(dirname "$bin")
images=$build/image/bin
status=0
programs=(Vesko_part0 Vesko_part0_console Vesko_part1 Vesko_part1_console
          Vesko_part2 Vesko_part2_console Vesko_part3)

# run TITLE PNG COMMAND...: one program run, with the report on stderr.
run() {
  local title=$1 png=$2
  shift 2
  echo "=== $title ==="
  if [ -n "$png" ]; then
    "$@" --report --panel "$png" --panel-text || status=1
    echo "(panel picture written to $png)"
  else
    "$@" --report || status=1
  fi
  echo
}

for p in "${programs[@]}"; do
  [ -x "$bin/$p" ] || continue
  png=""
  [ "$p" = Vesko_part3 ] && png=build/$p.png
  run "$p (host build on the board model)" "$png" "$bin/$p"
done

if [ -x "$bin/vesko-sim" ] && [ -d "$images" ]; then
  for p in "${programs[@]}"; do
    [ -f "$images/$p.elf" ] || continue
    png=""
    [ "$p" = Vesko_part3 ] && png=build/$p.image.png
    run "$p.elf (image on the instruction-set simulator)" "$png" "$bin/vesko-sim" run "$images/$p.elf"
  done
  echo "=== image sizes ==="
  env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL cmake --build "$build" --target image-size-report -- --no-print-directory 2>&1 |
    grep -v -e "^\[" -e "^Built target" -e "^gmake" || status=1
fi
exit $status
