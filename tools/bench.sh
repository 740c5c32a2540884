#!/usr/bin/env bash
# Figures, in one run (make bench):
#   1. instructions per second of the simulator on a soft-float kernel,
#      against qemu-mipsel running the same machine code as a Linux program;
#   2. board time against wall time for every program of the build's list
#      (<build>/programs.txt, the tests' own left out), as host executable and
#      as image on vesko-sim, each with and without skipping (the host
#      executable's poll skipping off with VESKO_HOST_NO_SKIP=1, the image's
#      loop skipping with --no-skip; a program that never halts is stopped
#      after 1 s of board time);
#   3. image board time against what the hardware needs at least: Vesko_part2
#      (its serial output) and one OledUpdate of Vesko_part3 (its SPI bytes);
#   4. a 10 kHz timer interrupt over 10 s of board time, on both targets;
#   5. the image size report.
# Wall times are the best of 3 runs, process start to exit.
#
# usage: tools/bench.sh [BUILD_DIR]   (default build/host, already built)
# Exits 1 with one line on standard error when something it needs is
# missing; without qemu-mipsel it prints the rest first.
set -uo pipefail
export LC_ALL=C

build=${1:-build/host}
bin=$build/bin
probe=$build/image/probe
list=$build/programs.txt
runs=3
kernel_image=$build/image/tests/bin/Vesko_bench_softfloat.elf
kernel_linux=$probe/vesko_bench_softfloat_linux.elf

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

die() {
  echo "bench: $*" >&2
  exit 1
}

for f in "$list" "$bin/vesko-sim" "$bin/vesko-sim-bench" "$kernel_image"; do
  [ -e "$f" ] || die "$f is missing (make build makes it)"
done
# From the list (name variant board-only kind host image): host_of[NAME],
# image_of[NAME]; programs: the user's, in the list's order.
declare -A host_of image_of
programs=()
while IFS=$'\t' read -r name _ _ kind host image; do
  host_of[$name]=$host
  image_of[$name]=$image
  [ "$kind" = program ] && programs+=("$name")
done < <(grep -v '^#' "$list")
for p in "${programs[@]}"; do
  [ -e "${host_of[$p]}" ] || die "${host_of[$p]} is missing (make build makes it)"
  [ -e "${image_of[$p]}" ] || die "${image_of[$p]} is missing (make build makes it; the images need clang and lld)"
done
qemu=$(command -v qemu-mipsel || true)
qemu_missing=""
if [ -z "$qemu" ]; then
  qemu_missing="qemu-mipsel not found (sudo apt-get install -y qemu-user): the QEMU comparison was skipped"
elif [ ! -e "$kernel_linux" ]; then
  die "$kernel_linux is missing (make build makes it)"
fi

# Microseconds since the epoch, without starting a process.
now_us() {
  local t=$EPOCHREALTIME
  echo "${t/./}"
}

# wall_ms CMD...: runs CMD $runs times and prints its best wall time in ms.
# Standard output and error of the last run stay in $tmp/out and $tmp/err.
wall_ms() {
  local best="" start end status i
  for ((i = 0; i < runs; i++)); do
    start=$(now_us)
    "$@" >"$tmp/out" 2>"$tmp/err" </dev/null
    status=$?
    end=$(now_us)
    [ "$status" -eq 0 ] || die "exit status $status from: $* ($(head -c 300 "$tmp/err" | tr '\n' ' '))"
    if [ -z "$best" ] || [ $((end - start)) -lt "$best" ]; then best=$((end - start)); fi
  done
  awk -v us="$best" 'BEGIN { printf "%.3f", us / 1e3 }'
}

# board_ms: the board time of the last run (its --report on standard error).
board_ms() {
  awk '/^board time:/ { print $3; found = 1 } END { exit !found }' "$tmp/err" || die "no board time in the report"
}

echo "Simulator and program figures ($(nproc) cores, $(uname -m); wall times: best of $runs runs)"
echo

# --- 1. Instructions per second -------------------------------------------------------------------
echo "1. Instructions per second: soft-float kernel (bench/softfloat_kernel.c, the same machine code"
echo "   as image Vesko_bench_softfloat and as a Linux program for qemu-mipsel)"
# figure KEY: the value of KEY=... on the figures line of vesko-sim-bench.
figure() {
  awk -v key="$1" '/^figures:/ { for (i = 2; i <= NF; i++) if (index($i, key "=") == 1) print substr($i, length(key) + 2) }' \
    "$tmp/bench"
}
best_s=""
for ((i = 0; i < runs; i++)); do
  "$bin/vesko-sim-bench" "$kernel_image" >"$tmp/bench" || die "vesko-sim-bench failed on $kernel_image"
  [ "$(figure halted)" = 1 ] || die "$kernel_image did not halt in vesko-sim-bench"
  s=$(figure seconds)
  if [ -z "$best_s" ] || awk -v a="$s" -v b="$best_s" 'BEGIN { exit !(a < b) }'; then best_s=$s; fi
done
count=$(figure instructions)
sim_sum=$(figure v0)
sim_e2e=$(wall_ms "$bin/vesko-sim" run "$kernel_image") || exit 1
if [ -n "$qemu" ]; then
  qemu_e2e=$(wall_ms "$qemu" -cpu 4KEm "$kernel_linux") || exit 1
  qemu_sum=$(awk '/^checksum/ { print $2 }' "$tmp/out")
fi
awk -v n="$count" -v s="$best_s" -v e2e="$sim_e2e" -v q="${qemu_e2e:-}" -v sum="$sim_sum" -v qsum="${qemu_sum:-}" '
  BEGIN {
    sim = n / s
    printf "   %-40s %12s %10s %12s\n", "", "instructions", "seconds", "million IPS"
    printf "   %-40s %12d %10.3f %12.1f\n", "vesko-sim-bench (core loop, no skipping)", n, s, sim / 1e6
    if (q != "") {
      qemu = n / (q / 1e3)
      printf "   %-40s %11d* %10.3f %12.1f\n", "qemu-mipsel -cpu 4KEm", n, q / 1e3, qemu / 1e6
      printf "   IPS ratio vesko-sim / qemu: %.3f (qemu %.1fx faster)\n", sim / qemu, qemu / sim
      printf "   * our count: qemu runs the same kernel between __start and exit (our count adds the\n"
      printf "     image start-up, qemu the checksum output, a few hundred instructions); its time is\n"
      printf "     process start to exit, so its rate is a slight underestimate\n"
    }
    printf "   end to end (process start to exit):\n"
    printf "     vesko-sim run Vesko_bench_softfloat.elf        %10.1f ms\n", e2e
    if (q != "") {
      printf "     qemu-mipsel -cpu 4KEm ..._linux.elf             %10.1f ms   ratio %.2fx (%s)\n", q, e2e / q,
             e2e < q ? "vesko-sim ahead" : "qemu ahead"
      printf "   checksums: vesko-sim %s, qemu %s (%s)\n", sum, qsum, sum == qsum ? "same" : "DIFFERENT"
    } else {
      printf "   qemu-mipsel: not found, skipped\n"
      printf "   checksum: vesko-sim %s\n", sum
    }
    printf "   target >= 100 million IPS on one core: %s", sim >= 1e8 ? "met" : "NOT met"
    if (q != "") printf "; ahead of qemu end to end: %s", e2e < q ? "met" : "NOT met"
    printf "\n"
  }'
[ -z "$qemu" ] || [ "$sim_sum" = "${qemu_sum:-}" ] || die "vesko-sim and qemu-mipsel disagree on the checksum"
echo

# --- 2. Wall time against board time -------------------------------------------------------------
startup=$(wall_ms "$bin/vesko-sim" --help) || exit 1
host_startup=$(wall_ms "${host_of[${programs[0]}]}" --help) || exit 1
echo "2. Board time against wall time (speed-up = board / wall; target >= 100x with loop skipping)"
printf "   %-20s %-22s %11s %11s %10s\n" program run "board ms" "wall ms" speed-up
declare -A board_of serial_of
speedups=""
for p in "${programs[@]}"; do
  name=$p
  for run in host host-no-skip image image-no-skip; do
    case $run in
      host) label="host executable"; cmd=("${host_of[$p]}" --report --run-for 1) ;;
      host-no-skip) label="host, every read"; cmd=(env VESKO_HOST_NO_SKIP=1 "${host_of[$p]}" --report --run-for 1) ;;
      image) label="image"; cmd=("$bin/vesko-sim" run "${image_of[$p]}" --report --run-for 1) ;;
      image-no-skip) label="image --no-skip"; cmd=("$bin/vesko-sim" run "${image_of[$p]}" --report --run-for 1 --no-skip) ;;
    esac
    wall=$(wall_ms "${cmd[@]}") || exit 1
    board=$(board_ms) || exit 1
    board_of[$p.$run]=$board
    serial_of[$p.$run]=$(awk '/^serial bytes sent:/ { print $4 }' "$tmp/err")
    awk -v p="$name" -v l="$label" -v b="$board" -v w="$wall" '
      BEGIN { printf "   %-20s %-22s %11.3f %11.3f %9.2fx\n", p, l, b, w, b / w }'
    name=""
    # Runs with loop skipping, against the target.
    if [ "$run" != image-no-skip ] && [ "$run" != host-no-skip ]; then
      speedups+="$p $label|$(awk -v b="$board" -v w="$wall" 'BEGIN { print b / w }')"$'\n'
    fi
  done
  [ "${board_of[$p.image]}" = "${board_of[$p.image-no-skip]}" ] ||
    die "$p: board time differs with --no-skip (${board_of[$p.image]} ms against ${board_of[$p.image-no-skip]} ms)"
  [ "${board_of[$p.host]}" = "${board_of[$p.host-no-skip]}" ] ||
    die "$p: host board time differs with VESKO_HOST_NO_SKIP=1 (${board_of[$p.host]} ms against ${board_of[$p.host-no-skip]} ms)"
done
printf "%s" "$speedups" | awk -F'|' '
  { n++; if ($2 >= 100) met++; if (best == "" || $2 > best) { best = $2; who = $1 } }
  END { printf "   target >= 100x with loop skipping: met by %d of %d runs (best: %s, %.1fx)\n", met, n, who, best }'
echo "   (a wall time includes process start-up: vesko-sim --help takes $startup ms, ${programs[0]} --help"
echo "   $host_startup ms)"
echo

# --- 3. Board time against the hardware's minimum -------------------------------------------------
echo "3. Board time against what the hardware needs at least"
for run in image host; do
  awk -v run="$run" -v b="${board_of[Vesko_part2.$run]}" -v n="${serial_of[Vesko_part2.$run]}" '
    BEGIN {
      min = n * 0.088
      printf "   Vesko_part2 %-5s %9.3f ms against %d frames x 88 us = %.3f ms: %+.2f %% (target within 1 %%: %s)\n",
             run, b, n, min, (b / min - 1) * 100, b <= min * 1.01 ? "met" : "NOT met"
    }'
done

# oled_update SPI_LOG VCD: the last OledUpdate of a run, from the first clock
# edge of its first "22 00 00" command to the end of the last data byte of
# page 3. The SPI log (each entry stamped with the end of its first byte)
# tells which bytes those are; the VCD gives every byte's clock edges.
oled_update() {
  awk '
    FNR == 1 { file++ }
    file == 1 && / dc=[01] / {
      if ($3 == "cmd") { n = 0; for (i = 4; i <= NF && $i ~ /^[0-9A-F][0-9A-F]$/; i++) n++ }
      else n = $4
      if ($3 == "cmd" && $4 == "22" && $5 == "00" && $6 == "00") first = bytes
      if ($3 == "data" && first != "" && $0 ~ /bytes to page 3, columns 0\.\.127$/) { from = first; to = bytes + n - 1 }
      bytes += n
    }
    file == 2 && /^\$timescale/ && $2 != "100ps" { print "unexpected VCD timescale " $2; bad = 1; exit }
    file == 2 && /^#[0-9]+$/ { t = substr($0, 2) + 0 }
    file == 2 && $0 == "0#" { fall[falls++] = t }
    END {
      if (bad) exit 1
      if (to == "") { print "no OledUpdate in the SPI log"; exit 1 }
      if (falls != 8 * bytes) { printf "the VCD has %d clock falls for %d bytes in the SPI log\n", falls, bytes; exit 1 }
      start = fall[8 * from]
      end = fall[8 * to + 7] + (fall[8 * to + 7] - fall[8 * to + 6])
      printf "%.4f %.4f %d\n", start / 1e4, end / 1e4, to - from + 1
    }' "$1" "$2"
}
for run in image host; do
  if [ "$run" = image ]; then
    cmd=("$bin/vesko-sim" run "${image_of[Vesko_part3]}")
  else
    cmd=("${host_of[Vesko_part3]}")
  fi
  "${cmd[@]}" --spi-log "$tmp/spi.log" --vcd "$tmp/spi.vcd" >/dev/null 2>"$tmp/err" </dev/null ||
    die "Vesko_part3 ($run) failed: $(head -c 300 "$tmp/err" | tr '\n' ' ')"
  span=$(oled_update "$tmp/spi.log" "$tmp/spi.vcd") || die "Vesko_part3 ($run): $span"
  read -r start end nbytes <<<"$span"
  awk -v run="$run" -v s="$start" -v e="$end" -v n="$nbytes" '
    BEGIN {
      d = e - s; min = n * 0.8
      printf "   Vesko_part3 %-5s %9.3f us for one OledUpdate against %d bytes x 0.8 us = %.1f us: %.3fx\n", run, d, n,
             min, d / min
      printf "   %17s (board time %.3f to %.3f us; target <= 1.25x: %s)\n", "", s, e,
             d <= 1.25 * min ? "met" : "NOT met"
    }'
done
echo "   (OledUpdate: the last of the run, from the first clock edge of its first page command to the"
echo "   end of its last data byte; 528 SPI bytes at 10 MHz take 422.4 us)"
echo

# --- 4. Timer interrupts -------------------------------------------------------------------------
echo "4. A 10 kHz timer interrupt for 10 s of board time (Vesko_bench_tick, --run-for 10; goal >= 50x)"
tick=Vesko_bench_tick
if [ -e "${host_of[$tick]:-}" ] && [ -e "${image_of[$tick]:-}" ]; then
  for target in image host; do
    if [ "$target" = image ]; then
      wall=$(wall_ms "$bin/vesko-sim" run "${image_of[$tick]}" --run-for 10 --report) || exit 1
    else
      wall=$(wall_ms "${host_of[$tick]}" --run-for 10 --report) || exit 1
    fi
    board=$(board_ms) || exit 1
    taken=$(awk '/exceptions taken:/ { print $NF }' "$tmp/err")
    awk -v t="$target" -v w="$wall" -v b="$board" -v n="${taken:-}" 'BEGIN {
      printf "   %-6s board %9.1f ms  wall %8.1f ms  speed-up %7.1fx%s\n", t, b, w, b / w,
             n != "" ? sprintf("  (%s interrupts taken)", n) : "" }'
  done
else
  echo "   ($tick is not built in $build)"
fi
echo

# --- 5. Image sizes -------------------------------------------------------------------------------
echo "5. Image sizes"
if [ -x "$build/tests/bin/vesko-image-size-report" ]; then
  "$build/tests/bin/vesko-image-size-report" | grep -v 'deepest call chain' | sed 's/^./   &/'
  echo "   (with each image's deepest call chain: cmake --build $build --target image-size-report)"
else
  echo "   (no image size report in $build)"
fi

if [ -n "$qemu_missing" ]; then
  echo
  die "$qemu_missing"
fi
