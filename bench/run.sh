#!/usr/bin/env bash
# Whole-process benchmark: times elemsift against cp of the same input, in one run.
#
#   bench/run.sh [-b BUILD_DIR] [-n "10000 100000 1000000"] [-r RUNS] [-p BYTES] [-c CPUS]
#                [-d DIR] [-B BEFORE_BUILD_DIR] [-o]
#
# For each catalogue size N it times, RUNS times in turn: cp of the input, elemsift on all sets,
# and elemsift with a names file of N requests. It prints the median wall times, the median of
# each run's ratio to the cp beside it, and the peak resident memory against the input (the
# names run: against the input and the names file together). With -p, it does the same for
# inputs of BYTES bytes of each hard kind. The table is for all the CPUs the script may use;
# with -c, a second table follows with both programs pinned to the CPU list CPUS (taskset -c).
# Every output (keps file and log) is checked byte for byte against a run on one CPU, where
# elemsift uses one thread, as it follows the CPUs it may use; a difference fails the script.
# Inputs are written to DIR (kept, and reused by later calls) or to a temporary folder on the
# local disk; standard output of elemsift goes to /dev/null. With -B, the elemsift of another
# build is timed in the same runs, on a row "before" under each of this one's; the two builds
# take turns at running first after cp. Each timed run writes into a new file; with -o, it
# writes over the file the same command wrote in the run before (laid down by a run untimed
# first), as a daily refresh of a keps file does: emptying the old one is then part of the
# time, for cp as for elemsift. No timing is asserted.
set -euo pipefail

build=build
sizes="10000 100000 1000000"
runs=7
junk_bytes=0
cpus=
dir=
before=
overwrite=
# Prints the comment this script opens with.
usage() { awk 'NR > 1 && !/^#/ { exit } NR > 1' "$0"; }
while getopts "hb:n:r:p:c:d:B:o" opt; do
  case $opt in
    b) build=$OPTARG ;;
    n) sizes=$OPTARG ;;
    r) runs=$OPTARG ;;
    p) junk_bytes=$OPTARG ;;
    c) cpus=$OPTARG ;;
    d) dir=$OPTARG ;;
    B) before=$OPTARG/elemsift ;;
    o) overwrite=yes ;;
    h) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
  esac
done

elemsift=$build/elemsift
gen=$build/bench/gen_catalogue
for tool in "$elemsift" "$gen"; do
  [ -x "$tool" ] || { echo "missing $tool: build with -DELEMSIFT_BUILD_BENCHMARKS=ON" >&2; exit 1; }
done
for tool in /usr/bin/time taskset; do
  command -v "$tool" >/dev/null || { echo "missing $tool (Debian packages time, util-linux)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/var/tmp}/elemsift-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
inputs=${dir:-$work}
mkdir -p "$inputs"
# The first CPU the script may use: the one-thread reference runs there.
one_cpu=$(taskset -cp $$ | sed 's/.*: //; s/[-,].*//')

# Times one command: its wall time in nanoseconds on standard output.
wall_ns() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 || true
  end=$(date +%s%N)
  echo $((end - start))
}

# Prints the median of the numbers on standard input, divided by $1, in the format $2.
median() {
  sort -g | awk -v unit="$1" -v format="$2" '{ v[NR] = $1 } END {
    printf format, ((NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) / unit }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", (b > 0) ? a / b : 0 }'; }
mb() { awk -v b="$(stat -c %s "$@" | awk '{ s += $1 } END { print s }')" 'BEGIN { printf "%.1f", b / 1048576 }'; }

# Prints the peak resident memory in MB of one run of the program $1 with the arguments after.
peak_mb() {
  local program=$1
  shift
  rm -f "$work/keps.txt"
  "${pin[@]}" /usr/bin/time -f %M -o "$work/rss" "$program" "$@" >/dev/null 2>&1 || true
  tail -n 1 "$work/rss" | awk '{ printf "%.1f", $1 / 1024 }'
}

# Runs the program $1 with the arguments after, pinned as the table's runs are, and fails the
# script unless its keps file and log equal those of a run of elemsift on one CPU.
check_same() {
  local program=$1
  shift
  rm -f "$work/keps.txt" "$work/ref.txt"
  taskset -c "$one_cpu" "$elemsift" "$@" >"$work/ref.log" 2>&1 || true
  if [ -e "$work/keps.txt" ]; then mv "$work/keps.txt" "$work/ref.txt"; fi
  "${pin[@]}" "$program" "$@" >"$work/got.log" 2>&1 || true
  local same=yes
  cmp -s "$work/ref.log" "$work/got.log" || same=no
  if [ -e "$work/ref.txt" ] || [ -e "$work/keps.txt" ]; then
    cmp -s "$work/ref.txt" "$work/keps.txt" 2>/dev/null || same=no
  fi
  if [ $same = no ]; then
    echo "output differs from a run on one CPU: ${pin[*]} $program $*" >&2
    exit 1
  fi
}

# Prints the path that the timed command called $1 writes to; without -o, it is removed first.
output() {
  if [ -n "$overwrite" ]; then echo "$work/out-$1"; else rm -f "$work/keps.txt"; echo "$work/keps.txt"; fi
}

# Prints the rows of the table for `input` (and its names file, or -), one for each program
# timed: paired runs, medians, ratios, peak memory, after checking the outputs. With -o, the
# first round is untimed: it lays down the files the timed rounds write over.
row() {
  local label=$1 in=$2 names=$3 cps=() cp_t t j k first=0
  local -a all nam r_all r_nam
  [ -z "$overwrite" ] || first=-1
  for ((i = first; i < runs; i++)); do
    cp_t=$(wall_ns "${pin[@]}" cp "$in" "$(output copy)")
    [ "$i" -lt 0 ] || cps+=("$cp_t")
    # The programs take turns at running first: a run just after cp's pays for cp's writeback
    # (15 CPUs, a million sets: the same build 1.35x in the second place, 1.47x in the first).
    for ((j = 0; j < ${#programs[@]}; j++)); do
      k=$(((j + i + ${#programs[@]}) % ${#programs[@]}))
      t=$(wall_ns "${pin[@]}" "${programs[k]}" "$in" "$(output "all$k")")
      [ "$i" -lt 0 ] || all[k]+="$t " r_all[k]+="$(ratio "$t" "$cp_t") "
      if [ "$names" != - ]; then
        t=$(wall_ns "${pin[@]}" "${programs[k]}" "$in" "$(output "names$k")" "$names")
        [ "$i" -lt 0 ] || nam[k]+="$t " r_nam[k]+="$(ratio "$t" "$cp_t") "
      fi
    done
  done
  rm -f "$work"/out-*
  local cp_s size
  cp_s=$(printf '%s\n' "${cps[@]}" | median 1e9 %.4f)
  size=$(mb "$in")
  for k in "${!programs[@]}"; do
    local program=${programs[k]} all_s all_r peak nam_s=- nam_r=- npeak=- npeak_r=-
    all_s=$(printf '%s\n' ${all[k]} | median 1e9 %.4f)
    all_r=$(printf '%s\n' ${r_all[k]} | median 1 %.2f)
    peak=$(peak_mb "$program" "$in" "$work/keps.txt")
    check_same "$program" "$in" "$work/keps.txt"
    if [ "$names" != - ]; then
      nam_s=$(printf '%s\n' ${nam[k]} | median 1e9 %.4f)
      nam_r=$(printf '%s\n' ${r_nam[k]} | median 1 %.2f)
      npeak=$(peak_mb "$program" "$in" "$work/keps.txt" "$names")
      npeak_r=$(ratio "$npeak" "$(mb "$in" "$names")" | median 1 %.2f)
      check_same "$program" "$in" "$work/keps.txt" "$names"
    fi
    printf '%-22s %8s %8s %8s %7s %8s %7s %8s %7s %8s %7s\n' "$label" "$size" "$cp_s" "$all_s" \
      "$all_r" "$nam_s" "$nam_r" "$peak" "$(ratio "$peak" "$size" | median 1 %.2f)" "$npeak" \
      "$npeak_r"
    label="  before"
  done
}

# Writes the input `name` with the generator's arguments that follow, unless it is there.
input() {
  local name=$1
  shift
  [ -s "$inputs/$name" ] || "$gen" "$@" >/dev/null
}

table() {
  echo "== $1 (median of $runs paired runs; ratios: median of each run's ratio to its cp)"
  printf '%-22s %8s %8s %8s %7s %8s %7s %8s %7s %8s %7s\n' input MB cp_s all_s all/cp names_s \
    nam/cp peak_MB pk/in npeak_MB npk/in
  for n in $sizes; do
    input "cat$n.txt" catalogue "$n" "$inputs/cat$n.txt" "$inputs/names$n.txt" "$n"
    row "catalogue $n" "$inputs/cat$n.txt" "$inputs/names$n.txt"
  done
  if [ "$junk_bytes" -gt 0 ]; then
    for kind in one_line one_u_line line_ends bare_pairs bad_checksums log u_lines; do
      input "$kind$junk_bytes.txt" junk "$kind" "$junk_bytes" "$inputs/$kind$junk_bytes.txt"
      row "$kind" "$inputs/$kind$junk_bytes.txt" -
    done
  fi
}

programs=("$elemsift")
[ -z "$before" ] || programs+=("$before")
pin=()
table "all CPUs ($(taskset -cp $$ | sed 's/.*: //'))"
if [ -n "$cpus" ]; then
  pin=(taskset -c "$cpus")
  table "both pinned to CPUs $cpus"
fi
[ -n "$dir" ] || rm -f "$inputs"/*.txt
