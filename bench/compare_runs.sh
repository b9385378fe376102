#!/usr/bin/env bash
# Times commands against each other on one generated input, interleaved in
# one run so that they share the machine's load:
#   bench/compare_runs.sh SHAPE REPEATS COMMAND...
# Each COMMAND is a shell command run in a folder holding the input of
# SHAPE (quick | b1 | b2, written once by make_bench_data into
# $BENCH_DATA, default build/bench-data), with OMP_NUM_THREADS=1 unless the
# environment sets it.  The commands run in turn, REPEATS rounds; every
# report must be byte-identical to the first command's.  Prints per command
# the median and the fastest wall time and the median's ratio to the first
# command's.  Example, the results table's cost:
#   bench/compare_runs.sh b1 7 "$PWD/build/DORNELsnp_RV" \
#       "$PWD/build/DORNELsnp_RV --results table.tsv"
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
if [ $# -lt 3 ]; then
  echo "usage: bench/compare_runs.sh quick|b1|b2 REPEATS COMMAND..." >&2
  exit 2
fi
shape="$1" repeats="$2"
shift 2
build="${BUILD_DIR:-$root/build}"
generator="${MAKE_BENCH_DATA:-$build/bench/make_bench_data}"
if [ ! -x "$generator" ]; then
  cmake --build "$build" --target make_bench_data >/dev/null
fi
data="${BENCH_DATA:-$build/bench-data}/$shape"
if [ ! -s "$data/readin.ped" ] || [ ! -s "$data/readin.par" ]; then
  mkdir -p "$data"
  "$generator" "$shape" "$data"
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
ln -s "$data/readin.par" "$work/readin.par"
ln -s "$data/readin.ped" "$work/readin.ped"
export OMP_NUM_THREADS="${OMP_NUM_THREADS:-1}"

n=$#
for ((round = 0; round < repeats; round++)); do
  for ((i = 1; i <= n; i++)); do
    cmd="${!i}"
    start=$(date +%s.%N)
    (cd "$work" && bash -c "$cmd" >"$work/out.$i")
    end=$(date +%s.%N)
    echo "$i $(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }')" >>"$work/times"
    if ! cmp -s "$work/out.1" "$work/out.$i"; then
      echo "FAIL: the report of command $i differs from that of command 1" >&2
      exit 1
    fi
  done
done

echo "shape $shape, $repeats rounds, OMP_NUM_THREADS=$OMP_NUM_THREADS; reports identical"
for ((i = 1; i <= n; i++)); do
  sort -g <(awk -v i="$i" '$1 == i { print $2 }' "$work/times") >"$work/sorted.$i"
  median=$(awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }' "$work/sorted.$i")
  fastest=$(head -n 1 "$work/sorted.$i")
  [ "$i" -eq 1 ] && base="$median"
  printf '%-3s median %8.3f s  fastest %8.3f s  ratio %.4f  %s\n' "$i" "$median" "$fastest" \
    "$(awk -v a="$median" -v b="$base" 'BEGIN { printf "%.6f", a / b }')" "${!i}"
done
