#!/usr/bin/env bash
# Reading speed and memory of the column-store reader on generated text:
#   bench/read_bench.sh [SHAPE] [THREADS...]     (defaults: b1, then 1 and 15 threads)
# Builds make_bench_data and read_bench in build/, writes the data set once
# into build/bench-data/SHAPE, and prints for each thread count the best of
# three reads: seconds, MB/s of text and the peak resident memory against
# the size of the same data as a matrix of doubles.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$here/.."
build="${BUILD_DIR:-$root/build}"
shape="${1:-b1}"
shift || true
threads=("$@")
[ ${#threads[@]} -gt 0 ] || threads=(1 15)

cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" -j --target make_bench_data read_bench >/dev/null
data="$build/bench-data/$shape"
if [ ! -s "$data/readin.ped" ]; then
  mkdir -p "$data"
  "$build/bench/make_bench_data" "$shape" "$data"
fi
echo "shape $shape: $(cat "$data/readin.par") ($(nproc) CPUs here)"
for t in "${threads[@]}"; do
  "$build/bench/read_bench" "$data" "$t" 3
done
