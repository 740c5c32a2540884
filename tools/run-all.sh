#!/usr/bin/env bash
# Runs every program executable that exists and shows its serial output; a
# program with a panel also shows the panel in the terminal and writes a PNG.
set -uo pipefail
bin=${1:-build/host/bin}
status=0
for p in Vesko_part0 Vesko_part0_console Vesko_part1 Vesko_part1_console \
         Vesko_part2 Vesko_part2_console Vesko_part3; do
  [ -x "$bin/$p" ] || continue
  echo "=== $p (serial output) ==="
  if [ "$p" = Vesko_part3 ]; then
    "$bin/$p" --report --panel "build/$p.png" --panel-text || status=1
    echo "(panel picture written to build/$p.png)"
  else
    "$bin/$p" --report || status=1
  fi
  echo
done
exit $status
