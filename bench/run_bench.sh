#!/usr/bin/env bash
# End-to-end benchmark of the program against the reference program, on one
# generated input, in one run:
#   bench/run_bench.sh SHAPE [THREADS]      SHAPE: quick | b1 | b2
# Builds what it needs in build/ (or $BUILD_DIR), writes the input with
# make_bench_data SHAPE DIR (kept in $BENCH_DATA, default build/bench-data,
# and reused), runs the reference once, the program on one thread and on
# THREADS threads (default: the CPUs of this process), checks that the three
# reports are byte-identical, and prints per stage (read, CV screening, RV
# scan, final model) and in total: seconds, the reference's time divided by
# the program's, peak resident memory, and the program's multiply-add pairs
# per second against the one-core peak (measured by bench_peak_rate: vector
# multiply then add, no fused multiply-add).
#
# MAKE_BENCH_DATA may name another generator of the same interface.
# Stage times come from the programs themselves: with DORNEL_STAGE_TIMES=1
# each prints "stage NAME seconds S peak_rss_kb K pairs P" lines on
# standard error (standard output is unchanged).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
shape="${1:-}"
case "$shape" in
quick | b1 | b2) ;;
*)
  echo "usage: bench/run_bench.sh quick|b1|b2 [THREADS]" >&2
  exit 2
  ;;
esac
threads="${2:-$(nproc)}"
build="${BUILD_DIR:-$root/build}"

cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" -j "$(nproc)" --target DORNELsnp_RV DORNELsnp_RV_reference \
  bench_peak_rate >/dev/null
# The generator: $MAKE_BENCH_DATA when set, else the project's own target.
generator="${MAKE_BENCH_DATA:-}"
if [ -z "$generator" ]; then
  cmake --build "$build" --target make_bench_data >/dev/null
  generator="$build/bench/make_bench_data"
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

# run NAME PROGRAM THREADS: report in NAME.out, stage lines in NAME.err.
run() {
  (cd "$work" && OMP_NUM_THREADS="$3" DORNEL_STAGE_TIMES=1 "$2" >"$1.out" 2>"$1.err")
}
run reference "$build/DORNELsnp_RV_reference" 1
run one "$build/DORNELsnp_RV" 1
run many "$build/DORNELsnp_RV" "$threads"
for r in one many; do
  if ! cmp -s "$work/reference.out" "$work/$r.out"; then
    echo "FAIL: the program's report ($r) differs from the reference's" >&2
    diff "$work/reference.out" "$work/$r.out" | head -5 >&2
    exit 1
  fi
done

read -r nind ncov ncv nrv <"$data/readin.par"
peak="$("$build/bench/bench_peak_rate")"
peak_rate="${peak%% *}"
peak_isa="$(echo "$peak" | cut -d' ' -f2)"
text_mb="$(du -m --apparent-size "$data/readin.ped" | cut -f1)"

WORK="$work" awk -v shape="$shape" -v nind="$nind" -v ncov="$ncov" -v ncv="$ncv" -v nrv="$nrv" \
  -v threads="$threads" -v peak="$peak_rate" -v isa="$peak_isa" -v text_mb="$text_mb" '
  function load(file, tag,   line, f) {
    while ((getline line < file) > 0) {
      split(line, f, " ")
      if (f[1] != "stage") continue
      sec[tag, f[2]] = f[4]; rss[tag, f[2]] = f[6]; pairs[tag, f[2]] = f[8]
      sec[tag, "total"] += f[4]; pairs[tag, "total"] += f[8]
      if (f[6] > rss[tag, "total"]) rss[tag, "total"] = f[6]
    }
  }
  function rate(tag, s) {
    if (pairs[tag, s] == 0 || sec[tag, s] == 0) return sprintf("%8s %6s", "-", "-")
    r = pairs[tag, s] / sec[tag, s]
    return sprintf("%8.2f %5.0f%%", r / 1e9, 100 * r / peak)
  }
  BEGIN {
    load(ENVIRON["WORK"] "/reference.err", "r")
    load(ENVIRON["WORK"] "/one.err", "o")
    load(ENVIRON["WORK"] "/many.err", "m")
    matrix = nind * (ncov + ncv + nrv + 2) * 8
    printf "shape %s: %d individuals x (%d covariates, %d CVs, %d RVs); readin.ped %d MB; data matrix %.1f MB\n",
           shape, nind, ncov, ncv, nrv, text_mb, matrix / 1e6
    printf "one-core peak (%s, multiply then add): %.2f G pairs/s\n", isa, peak / 1e9
    printf "reports: reference, 1 thread and %d threads byte-identical\n\n", threads
    printf "%-7s %10s | %9s %7s %8s %8s %6s | %9s %7s %8s %8s %6s\n", "stage", "reference",
           "1 thread", "ratio", "peak MB", "Gpair/s", "peak", threads " thr", "ratio", "peak MB", "Gpair/s", "peak"
    n = split("read cv rv final total", st, " ")
    for (i = 1; i <= n; i++) {
      s = st[i]
      printf "%-7s %9.3fs | %8.3fs %6.1fx %8.1f %s | %8.3fs %6.1fx %8.1f %s\n", s, sec["r", s],
             sec["o", s], sec["r", s] / sec["o", s], rss["o", s] / 1024, rate("o", s),
             sec["m", s], sec["r", s] / sec["m", s], rss["m", s] / 1024, rate("m", s)
    }
    printf "\npeak RSS: reference %.1f MB (%.2fx the data matrix), program %.1f MB (%.2fx) on 1 thread, %.1f MB (%.2fx) on %d\n",
           rss["r", "total"] / 1024, rss["r", "total"] * 1024 / matrix,
           rss["o", "total"] / 1024, rss["o", "total"] * 1024 / matrix,
           rss["m", "total"] / 1024, rss["m", "total"] * 1024 / matrix, threads
  }' </dev/null
