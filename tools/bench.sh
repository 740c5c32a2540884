#!/usr/bin/env bash
# Figures, in one run (make bench):
#   1. guest instructions per second, end to end (process start to exit), of
#      vesko-sim on each engine and of qemu-mipsel on the same machine code:
#      two kernels (bench/: soft-float, and integer: a sieve and CRC32), each
#      at about 1e8 and 1e9 instructions, with every run's peak memory;
#   2. board time against wall time for every program of the build's list
#      (<build>/programs.txt, the tests' own left out), as host executable and
#      as image on vesko-sim on each engine, with and without skipping (the
#      host executable's poll skipping off with VESKO_HOST_NO_SKIP=1, the
#      image's loop skipping with --no-skip; a program that never halts is
#      stopped after 1 s of board time);
#   3. image board time against what the hardware needs at least: Vesko_part2
#      (its serial output) and one OledUpdate of Vesko_part3 (its SPI bytes);
#   4. a 10 kHz timer interrupt over 10 s of board time, on both targets;
#   5. the image size report.
# Wall times, process start to exit: in section 1 the medians of interleaved
# runs (A B C A B C ...), elsewhere the best of 3 runs.
#
# usage: tools/bench.sh [BUILD_DIR]   (default build/host, already built)
# Exits 1 with one line on standard error when something it needs is
# missing, or when two runs that must agree do not; without qemu-mipsel it
# prints the rest first.
set -uo pipefail
export LC_ALL=C

build=${1:-build/host}
bin=$build/bin
probe=$build/image/probe
list=$build/programs.txt
runs=3
# Section 1: the kernels, their sizes (image name suffix) and the rounds of
# interleaved runs at each size (at least 3; an interpreted run of 1e9
# instructions takes some 3 s, a translated one under 0.5 s). Nine: on a
# shared machine five rounds' medians still swung by a fifth between runs.
kernels=(softfloat integer)
sizes=(1e8 1e9)
declare -A suffix_of=([1e8]="" [1e9]=_1e9) rounds_of=([1e8]=9 [1e9]=9)

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

die() {
  echo "bench: $*" >&2
  exit 1
}

# kernel_image KERNEL SIZE, kernel_linux KERNEL SIZE: the two builds of a kernel.
kernel_image() { echo "$build/image/tests/bin/Vesko_bench_$1${suffix_of[$2]}.elf"; }
kernel_linux() { echo "$probe/vesko_bench_$1${suffix_of[$2]}_linux.elf"; }

for f in "$list" "$bin/vesko-sim"; do
  [ -e "$f" ] || die "$f is missing (make build makes it)"
done
for k in "${kernels[@]}"; do
  for z in "${sizes[@]}"; do
    f=$(kernel_image "$k" "$z")
    [ -e "$f" ] || die "$f is missing (make build makes it; the images need clang and lld)"
  done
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
else
  for k in "${kernels[@]}"; do
    for z in "${sizes[@]}"; do
      f=$(kernel_linux "$k" "$z")
      [ -e "$f" ] || die "$f is missing (make build makes it)"
    done
  done
fi
# GNU time, for the peak memory (maximum resident set) of a run.
gnu_time=""
for t in /usr/bin/time gtime; do
  t=$(command -v "$t") || continue
  if "$t" -f %M -o /dev/null true 2>/dev/null; then
    gnu_time=$t
    break
  fi
done
[ -n "$gnu_time" ] || die "GNU time not found (sudo apt-get install -y time): section 1's peak memory needs it"

# wall_ms CMD...: runs CMD $runs times and prints its best wall time in ms.
# Standard output and error of the last run stay in $tmp/out and $tmp/err.
# The previous run's files are removed before the clock starts: truncating
# them in the redirection, on a journalling file system, took some 0.4 ms
# of every timed run, as much as a short run's whole start.
wall_ms() {
  local best="" start end status i
  for ((i = 0; i < runs; i++)); do
    rm -f "$tmp/out" "$tmp/err"
    start=$EPOCHREALTIME
    "$@" >"$tmp/out" 2>"$tmp/err" </dev/null
    status=$?
    end=$EPOCHREALTIME
    [ "$status" -eq 0 ] || die "exit status $status from: $* ($(head -c 300 "$tmp/err" | tr '\n' ' '))"
    start=${start/./} end=${end/./}
    if [ -z "$best" ] || [ $((end - start)) -lt "$best" ]; then best=$((end - start)); fi
  done
  awk -v us="$best" 'BEGIN { printf "%.3f", us / 1e3 }'
}

# board_ms: the board time of the last run (its --report on standard error).
board_ms() {
  awk '/^board time:/ { print $3; found = 1 } END { exit !found }' "$tmp/err" || die "no board time in the report"
}

echo "Simulator and program figures ($(nproc) cores, $(uname -m), load average $(cut -d ' ' -f 1 /proc/loadavg) at the start)"
versions=$("$bin/vesko-sim" --version | head -n 1)
[ -n "$qemu" ] && versions+="; $("$qemu" --version | head -n 1)"
echo "$versions"
echo

# --- 1. Instructions per second -------------------------------------------------------------------
# Per KERNEL.SIZE.RUNNER (runner: translate, interpret, qemu): e2e_us_of (the
# timed runs' wall times in us, then their median), rss_of (KB), executed_of
# and total_of (the report's instructions, less and with those in skipped
# waiting loops), mips_of; per KERNEL.SIZE: sum_of (the checksum every run
# printed).
declare -A e2e_us_of rss_of executed_of total_of sum_of mips_of
runners=(translate interpret)
[ -n "$qemu" ] && runners+=(qemu)

# kernel_cmd RUNNER KERNEL SIZE: the command line of a run, into cmd.
kernel_cmd() {
  case $1 in
    translate | interpret)
      # 1e9 instructions take some 15 s of board time, over the default limit.
      cmd=("$bin/vesko-sim" run --engine "$1" "$(kernel_image "$2" "$3")" --report --time-limit 100) ;;
    qemu) cmd=("$qemu" -cpu 4KEm "$(kernel_linux "$2" "$3")") ;;
  esac
}

# kernel_run RUNNER KERNEL SIZE ROUND: one run; round 0 under GNU time for
# the peak memory and untimed, the others timed with nothing around them.
kernel_run() {
  local key=$2.$3.$1 t0 t1 status sum counts
  kernel_cmd "$1" "$2" "$3"
  if [ "$4" -eq 0 ]; then
    "$gnu_time" -f %M -o "$tmp/rss" "${cmd[@]}" >"$tmp/out" 2>"$tmp/err" </dev/null
    status=$?
    rss_of[$key]=$(tail -n 1 "$tmp/rss")
  else
    rm -f "$tmp/out" "$tmp/err"  # see wall_ms
    t0=$EPOCHREALTIME
    "${cmd[@]}" >"$tmp/out" 2>"$tmp/err" </dev/null
    status=$?
    t1=$EPOCHREALTIME
    e2e_us_of[$key]+=" $((${t1/./} - ${t0/./}))"
  fi
  [ "$status" -eq 0 ] || die "exit status $status from: ${cmd[*]} ($(head -c 300 "$tmp/err" | tr '\n' ' '))"
  sum=$(cat "$tmp/out")
  [[ $sum =~ ^checksum\ 0x[0-9a-f]{8}$ ]] ||
    die "no checksum line from: ${cmd[*]} (it wrote: $(head -c 100 "$tmp/out" | tr '\n' ' '))"
  sum=${sum#checksum }
  if [ -z "${sum_of[$2.$3]:-}" ]; then
    sum_of[$2.$3]=$sum
  elif [ "$sum" != "${sum_of[$2.$3]}" ]; then
    die "$2 kernel, $3: checksum $sum from ${cmd[*]}, ${sum_of[$2.$3]} from an earlier run"
  fi
  [ "$1" = qemu ] && return 0
  counts=$(awk '/^instructions executed:/ { print $3 - substr($4, 2), $3; found = 1 } END { exit !found }' "$tmp/err") ||
    die "no instruction count in the report of: ${cmd[*]}"
  if [ -z "${total_of[$key]:-}" ]; then
    read -r "executed_of[$key]" "total_of[$key]" <<<"$counts"
  elif [ "$counts" != "${executed_of[$key]} ${total_of[$key]}" ]; then
    die "$2 kernel, $3, $1 engine: instructions executed (less skipped, all) $counts, in an earlier run ${executed_of[$key]} ${total_of[$key]}"
  fi
}

# median NUMBERS...
median() {
  printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1 } END { print NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'
}

echo "1. Guest instructions per second, end to end (process start to exit), on two kernels, each the"
echo "   same machine code as chip image (vesko-sim run IMAGE --report) and as Linux program for"
echo "   qemu-mipsel: bench/softfloat_kernel.c (double arithmetic, every operation a soft-float call) and"
echo "   bench/integer_kernel.c (a sieve of Eratosthenes and CRC32 over its bytes). Wall times: medians of"
order="${runners[*]}"
order="${order// /, }, ${runners[0]}, ..."
if [ "${rounds_of[1e8]}" = "${rounds_of[1e9]}" ]; then
  echo "   interleaved runs ($order), ${rounds_of[1e8]} rounds at each size; peak"
else
  echo "   interleaved runs ($order), ${rounds_of[1e8]} rounds at 1e8 instructions,"
  echo "   ${rounds_of[1e9]} at 1e9 (fewer: a vesko-sim run takes seconds there); peak"
fi
echo "   memory: maximum resident set (GNU time) of one more run ahead of them, untimed."
printf "   %-10s %-4s %-29s %12s %9s %11s %8s %8s\n" kernel size run instructions "wall ms" "million IPS" "vs qemu" "peak MB"
for k in "${kernels[@]}"; do
  for z in "${sizes[@]}"; do
    for ((r = 0; r <= ${rounds_of[$z]}; r++)); do
      for who in "${runners[@]}"; do
        kernel_run "$who" "$k" "$z" "$r"
      done
    done
    [ "${total_of[$k.$z.translate]}" = "${total_of[$k.$z.interpret]}" ] ||
      die "$k kernel, $z: the engines disagree on the instructions executed (translate ${total_of[$k.$z.translate]}, interpret ${total_of[$k.$z.interpret]})"
    # qemu-mipsel runs the same kernel: the interpreting engine's count.
    executed_of[$k.$z.qemu]=${executed_of[$k.$z.interpret]}
    for who in "${runners[@]}"; do
      key=$k.$z.$who
      # shellcheck disable=SC2086 # the list of wall times
      e2e_us_of[$key]=$(median ${e2e_us_of[$key]})
      mips_of[$key]=$(awk -v n="${executed_of[$key]}" -v us="${e2e_us_of[$key]}" 'BEGIN { printf "%.6f", n / us }')
    done
    label=$k
    size=$z
    for who in "${runners[@]}"; do
      key=$k.$z.$who
      case $who in
        qemu) run="qemu-mipsel -cpu 4KEm"; star="*" ;;
        *) run="vesko-sim --engine $who"; star=" " ;;
      esac
      awk -v k="$label" -v z="$size" -v run="$run" -v n="${executed_of[$key]}" -v star="$star" \
        -v us="${e2e_us_of[$key]}" -v m="${mips_of[$key]}" -v q="${mips_of[$k.$z.qemu]:-}" -v kb="${rss_of[$key]}" '
        BEGIN {
          printf "   %-10s %-4s %-29s %11d%s %9.1f %11.1f %8s %8.1f\n", k, z, run, n, star, us / 1e3, m,
                 q == "" ? "-" : sprintf("%.3fx", m / q), kb / 1024
        }'
      label="" size=""
    done
    echo "                   checksum ${sum_of[$k.$z]} from every run"
  done
done
# The images' instructions in skipped waiting loops (those of the checksum line on UART1).
skipped=$(for k in "${kernels[@]}"; do for z in "${sizes[@]}"; do
  echo $((${total_of[$k.$z.interpret]} - ${executed_of[$k.$z.interpret]})); done; done | sort -n |
  awk 'NR == 1 { lo = $1 } { hi = $1 } END { print lo == hi ? lo : lo " to " hi }')
echo "   instructions: vesko-sim's report, less those in skipped waiting loops (the checksum line on UART1:"
echo "   $skipped a run); the image's start-up and output are a few thousand of them."
if [ -n "$qemu" ]; then
  echo "   * qemu-mipsel's count is the interpreting engine's: the same kernel code, between __start and exit."
  awk -v ts="${mips_of[softfloat.1e9.translate]}" -v ti="${mips_of[integer.1e9.translate]}" \
    -v qs="${mips_of[softfloat.1e9.qemu]}" -v qi="${mips_of[integer.1e9.qemu]}" '
    BEGIN {
      printf "   goal: translating engine >= 1.0x qemu-mipsel end to end on both kernels at 1e9 instructions: %s\n",
             ts >= qs && ti >= qi ? "met" : "NOT met"
      printf "         (softfloat %.3fx, integer %.3fx)\n", ts / qs, ti / qi
    }'
else
  echo "   goal: translating engine >= 1.0x qemu-mipsel end to end on both kernels at 1e9 instructions:"
  echo "         not measured (no qemu-mipsel)"
fi
awk -v s="${mips_of[softfloat.1e9.interpret]}" -v i="${mips_of[integer.1e9.interpret]}" \
  -v qs="${mips_of[softfloat.1e9.qemu]:-}" -v qi="${mips_of[integer.1e9.qemu]:-}" '
  BEGIN {
    printf "   interpreting engine at 1e9 instructions: softfloat %.1f, integer %.1f million IPS\n", s, i
    if (qs != "") printf "         (%.3fx and %.3fx qemu-mipsel)\n", s / qs, i / qi
  }'
peak=0 peak_run=""
for k in "${kernels[@]}"; do
  for who in translate interpret; do
    [ "${rss_of[$k.1e9.$who]}" -gt "$peak" ] && peak=${rss_of[$k.1e9.$who]} peak_run="$k, --engine $who"
  done
done
awk -v kb="$peak" -v who="$peak_run" -v qs="${rss_of[softfloat.1e9.qemu]:-}" -v qi="${rss_of[integer.1e9.qemu]:-}" '
  BEGIN {
    printf "   goal: peak memory within 64 MB for the 1e9 kernels on vesko-sim: %s\n", kb <= 64 * 1024 ? "met" : "NOT met"
    printf "         (at most %.1f MB: %s", kb / 1024, who
    if (qs != "") printf "; qemu-mipsel %.1f MB", (qs > qi ? qs : qi) / 1024
    printf ")\n"
  }'
echo

# --- 2. Wall time against board time -------------------------------------------------------------
startup=$(wall_ms "$bin/vesko-sim" --help) || exit 1
host_startup=$(wall_ms "${host_of[${programs[0]}]}" --help) || exit 1
echo "2. Board time against wall time (speed-up = board / wall)"
printf "   %-20s %-28s %11s %11s %10s\n" program run "board ms" "wall ms" speed-up
# Per PROGRAM.RUN: board_of (ms), wall_of (ms), serial_of (bytes sent).
declare -A board_of wall_of serial_of
for p in "${programs[@]}"; do
  name=$p
  for run in host host-no-skip image image-interpret image-no-skip; do
    sim=("$bin/vesko-sim" run "${image_of[$p]}" --report --run-for 1)
    case $run in
      host) label="host executable"; cmd=("${host_of[$p]}" --report --run-for 1) ;;
      host-no-skip) label="host, every read"; cmd=(env VESKO_HOST_NO_SKIP=1 "${host_of[$p]}" --report --run-for 1) ;;
      image) label="image, translate"; cmd=("${sim[@]}" --engine translate) ;;
      image-interpret) label="image, interpret"; cmd=("${sim[@]}" --engine interpret) ;;
      image-no-skip) label="image, translate --no-skip"; cmd=("${sim[@]}" --engine translate --no-skip) ;;
    esac
    wall=$(wall_ms "${cmd[@]}") || exit 1
    board=$(board_ms) || exit 1
    board_of[$p.$run]=$board
    wall_of[$p.$run]=$wall
    serial_of[$p.$run]=$(awk '/^serial bytes sent:/ { print $4 }' "$tmp/err")
    awk -v p="$name" -v l="$label" -v b="$board" -v w="$wall" '
      BEGIN { printf "   %-20s %-28s %11.3f %11.3f %9.2fx\n", p, l, b, w, b / w }'
    name=""
  done
  [ "${board_of[$p.image]}" = "${board_of[$p.image-interpret]}" ] ||
    die "$p: board time differs between the engines (translate ${board_of[$p.image]} ms, interpret ${board_of[$p.image-interpret]} ms)"
  [ "${board_of[$p.image]}" = "${board_of[$p.image-no-skip]}" ] ||
    die "$p: board time differs with --no-skip (${board_of[$p.image]} ms against ${board_of[$p.image-no-skip]} ms)"
  [ "${board_of[$p.host]}" = "${board_of[$p.host-no-skip]}" ] ||
    die "$p: host board time differs with VESKO_HOST_NO_SKIP=1 (${board_of[$p.host]} ms against ${board_of[$p.host-no-skip]} ms)"
done
echo "   goal: every program's image >= 100x faster than real time with loop skipping, except where its"
echo "   board time is under 5 ms (there: wall time under 1 ms):"
for run in image image-interpret; do
  for p in "${programs[@]}"; do
    echo "$p ${board_of[$p.$run]} ${wall_of[$p.$run]}"
  done | awk -v engine="${run#image-}" '
    {
      n++
      if ($2 < 5) { ok = $3 < 1; why = sprintf("%s %.1f ms wall", $1, $3) }
      else { ok = $2 / $3 >= 100; why = sprintf("%s %.1fx", $1, $2 / $3) }
      if (ok) met++; else missed = missed (missed == "" ? "" : ", ") why
    }
    END {
      printf "     --engine %-10s %s (%d of %d programs)\n", (engine == "image" ? "translate" : engine) ":",
             met == n ? "met" : "NOT met", met, n
      if (missed != "") print "missed: " missed
    }' | fold -s -w 92 | sed 's/ *$//; 1!s/^/       /'
done
awk -v b="${board_of[Vesko_part2.host]}" -v w="${wall_of[Vesko_part2.host]}" '
  BEGIN { printf "   goal: Vesko_part2 host build >= 50x faster than real time: %s (%.1fx)\n", b / w >= 50 ? "met" : "NOT met", b / w }'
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
