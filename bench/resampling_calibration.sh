#!/bin/sh
# The calibration study of the resampling p-value (BURDEN_F_PERM), in one
# command: builds the benchmark and prints its tables (Markdown), as the
# README shows them.
#   bench/resampling_calibration.sh [SETS] [B] [R]
# SETS per scenario (default 2000), the budget B (default 100000) and the
# stop R (default 10); threads from OMP_NUM_THREADS (default: every CPU).
# BUILD (default build) is the build folder, configured when missing.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$here/build}
[ -f "$build/CMakeCache.txt" ] || cmake -S "$here" -B "$build" >/dev/null
cmake --build "$build" --target bench_resampling_calibration -j "${JOBS:-4}" >/dev/null
exec "$build/bench/bench_resampling_calibration" "$@"
