#!/usr/bin/env bash
# Whole-process benchmark: times elemsift against cp and wc -l of the same input, in one run.
#
#   bench/run.sh [-b BUILD_DIR] [-n "10000 100000 1000000"] [-r RUNS] [-p BYTES]
#
# For each catalogue size N it prints the median wall time of RUNS runs of: cp of the input,
# wc -l of it, elemsift on all sets, and elemsift with a names file of N requests; each elemsift
# figure also as a ratio to cp, and its peak resident memory against the input's size. With -p,
# it does the same for inputs of BYTES bytes of each hard kind. Standard output of elemsift goes
# to /dev/null; files are written to a folder on the local disk. No timing is asserted.
set -euo pipefail

build=build
sizes="10000 100000 1000000"
runs=5
junk_bytes=0
while getopts "hb:n:r:p:" opt; do
  case $opt in
    b) build=$OPTARG ;;
    n) sizes=$OPTARG ;;
    r) runs=$OPTARG ;;
    p) junk_bytes=$OPTARG ;;
    h) sed -n "2,10p" "$0"; exit 0 ;;
    *) sed -n "2,10p" "$0" >&2; exit 2 ;;
  esac
done

elemsift=$build/elemsift
gen=$build/bench/gen_catalogue
for tool in "$elemsift" "$gen"; do
  [ -x "$tool" ] || { echo "missing $tool: build with -DELEMSIFT_BUILD_BENCHMARKS=ON" >&2; exit 1; }
done
if [ ! -x /usr/bin/time ]; then echo "missing /usr/bin/time (Debian package time)" >&2; exit 1; fi

work=$(mktemp -d "${TMPDIR:-/var/tmp}/elemsift-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Prints the median, in seconds, of RUNS wall times of the command given after the name of the
# file it writes, which is removed before each run so that every run writes a new file.
median() {
  local output=$1 times=() start end
  shift
  for ((i = 0; i < runs; i++)); do
    [ "$output" = /dev/null ] || rm -f "$output"
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    times+=($((end - start)))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{ t[NR] = $1 } END {
    m = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2; printf "%.4f", m / 1e9 }'
}

# Prints the peak resident memory in MB of one run of the command given.
peak_mb() {
  rm -f "$work/keps.txt"
  /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null 2>&1 || true
  tail -n 1 "$work/rss" | awk '{ printf "%.1f", $1 / 1024 }'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 0 }'; }
mb() { awk -v b="$(stat -c %s "$1")" 'BEGIN { printf "%.1f", b / 1048576 }'; }

printf '%-22s %9s %9s %9s %9s %7s %9s %7s %9s %8s %8s\n' input MB cp_s wc_s all_s all/cp \
  names_s nam/cp peak_MB peak/in  sets
for n in $sizes; do
  in=$work/cat$n.txt names=$work/names$n.txt
  "$gen" catalogue "$n" "$in" "$names" "$n"
  cp_s=$(median "$work/copy" cp "$in" "$work/copy")
  wc_s=$(median /dev/null wc -l "$in")
  all_s=$(median "$work/keps.txt" "$elemsift" "$in" "$work/keps.txt")
  names_s=$(median "$work/keps.txt" "$elemsift" "$in" "$work/keps.txt" "$names")
  peak=$(peak_mb "$elemsift" "$in" "$work/keps.txt")
  size=$(mb "$in")
  printf '%-22s %9s %9s %9s %9s %7s %9s %7s %9s %8s %8s\n' "catalogue $n" "$size" "$cp_s" \
    "$wc_s" "$all_s" "$(ratio "$all_s" "$cp_s")" "$names_s" "$(ratio "$names_s" "$cp_s")" \
    "$peak" "$(ratio "$peak" "$size")" "$n"
  rm -f "$in" "$names" "$work/copy" "$work/keps.txt"
done

if [ "$junk_bytes" -gt 0 ]; then
  for kind in one_line line_ends bare_pairs bad_checksums log u_lines; do
    in=$work/$kind.txt
    "$gen" junk "$kind" "$junk_bytes" "$in"
    cp_s=$(median "$work/copy" cp "$in" "$work/copy")
    wc_s=$(median /dev/null wc -l "$in")
    all_s=$(median "$work/keps.txt" "$elemsift" "$in" "$work/keps.txt")
    peak=$(peak_mb "$elemsift" "$in" "$work/keps.txt")
    size=$(mb "$in")
    printf '%-22s %9s %9s %9s %9s %7s %9s %7s %9s %8s %8s\n' "$kind" "$size" "$cp_s" "$wc_s" \
      "$all_s" "$(ratio "$all_s" "$cp_s")" - - "$peak" "$(ratio "$peak" "$size")" -
    rm -f "$in" "$work/copy" "$work/keps.txt"
  done
fi
