#!/usr/bin/env bash
# Times the program on a generated biobank-sized data set (whole run,
# reading included), to watch how the run scales with nind and the counts.
#   bench/large_run.sh [nind] [ncov] [ncv] [nrv]   (needs /usr/bin/python3 with numpy)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
program="${PROGRAM:-$here/../build/DORNELsnp_RV}"
nind="${1:-200000}" ncov="${2:-5}" ncv="${3:-10}" nrv="${4:-20}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 - "$work" "$nind" "$ncov" "$ncv" "$nrv" <<'PY'
import sys, numpy as np
work, n, ncov, ncv, nrv = sys.argv[1], *map(int, sys.argv[2:])
rng = np.random.default_rng(2026)
cov = rng.normal(size=(n, ncov))
cv = rng.binomial(2, 0.3, size=(n, ncv)).astype(float)
rv = rng.binomial(2, 0.005, size=(n, nrv)).astype(float)
y = cov.sum(axis=1) + 0.2 * cv[:, 0] + 0.8 * rv[:, 0] + rng.normal(size=n)
data = np.column_stack([np.zeros(n), cov, y, cv, rv])
open(f"{work}/readin.par", "w").write(f"{n} {ncov} {ncv} {nrv}\n")
np.savetxt(f"{work}/readin.ped", data, fmt="%.6g")
PY
cd "$work"
size=$(du -h readin.ped | cut -f1)
start=$(date +%s.%N)
"$program" > report.txt
end=$(date +%s.%N)
echo "nind=$nind ncov=$ncov ncv=$ncv nrv=$nrv, readin.ped $size"
echo "whole run: $(echo "$end - $start" | bc) s"
tail -n 3 report.txt
