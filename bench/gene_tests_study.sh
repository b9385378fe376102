#!/bin/sh
# The calibration and power study of the standard gene tests beside the
# permutation p of the burden F, in one command: builds the benchmark and
# prints its tables (Markdown), as docs/gene-tests.md shows them.
#   bench/gene_tests_study.sh            2,000 null and 200 power sets per scenario
#   bench/gene_tests_study.sh quick      200 null and 50 power sets per scenario
#   bench/gene_tests_study.sh NULL_SETS POWER_SETS [POWER_B]
# Threads from OMP_NUM_THREADS (default: every CPU); BUILD (default build)
# is the build folder, configured when missing.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$here/build}
[ -f "$build/CMakeCache.txt" ] || cmake -S "$here" -B "$build" >/dev/null
cmake --build "$build" --target bench_gene_tests_study -j "${JOBS:-4}" >/dev/null
if [ "${1:-}" = quick ]; then
    exec "$build/bench/bench_gene_tests_study" 200 50
fi
exec "$build/bench/bench_gene_tests_study" "$@"
