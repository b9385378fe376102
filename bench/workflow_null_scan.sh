#!/usr/bin/env bash
# The gene scan on a null cohort: is the permutation p-value calibrated?
#   bench/workflow_null_scan.sh [SETS [SAMPLES]]        default: 1000 sets, 2000 samples
# The cohort is dornel_workflow.make_scan_example's, with no planted
# effect: the trait is 10 + 0.5 age + 0.8 sex + N(0, 1), independent of
# every variant (one more set, NOVARIANTS, lists IDs that are not in the file
# and is not analysed).  The workflow runs it with permutations (the
# example's settings: up to PERMUTATIONS=1000000 permuted traits, stopping at
# PERM_STOP=10 exceedances, seed 20261224), in a fresh folder under
# ${BENCH_DIR:-/tmp}, with the built programs of ${BIN_DIR:-build/bin}.
#
# Printed: the number of analysed sets, the genomic inflation factor of
# perm_p (what the QQ plot shows) and, for comparison, of the nominal burden
# p-value (not calibrated: it comes after the selection of RV classes), the
# share of sets with perm_p at most 0.05 and 0.01, and the wall time.  Exits
# 1 when the inflation factor of perm_p is outside 0.9-1.1.  QQ=FILE.png
# copies the QQ plot there; KEEP=1 keeps the folder.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$here/.."
bin="${BIN_DIR:-$root/build/bin}"
nsets="${1:-1000}"
nsamples="${2:-2000}"
python=/usr/bin/python3
[ -x "$python" ] || python=python3

export PYTHONPATH="$root/workflow/scripts${PYTHONPATH:+:$PYTHONPATH}"

work="$(mktemp -d "${BENCH_DIR:-/tmp}/workflow_null.XXXXXX")"
"$python" - "$work/data" "$nsamples" "$(( (nsets + 1) / 2 ))" \
  "$bin" "${PERMUTATIONS:-1000000}" <<'PY'
import argparse, sys
from dornel_workflow import make_scan_example as example
example.PLANTED.clear()          # no effect anywhere: the trait is noise and covariates
example.make(argparse.Namespace(dir=sys.argv[1], samples=int(sys.argv[2]),
                                sets_per_chrom=int(sys.argv[3]), seed=20261222,
                                bin_dir=sys.argv[4], out="out",
                                permutations=int(sys.argv[5])))
PY
sed -i "s/^chunk_size: .*/chunk_size: 50/; s/^plot_sets: .*/plot_sets: []/;
        s/^perm_stop: .*/perm_stop: ${PERM_STOP:-10}/; s/^top_sets: .*/top_sets: 25/" \
  "$work/data/config.yaml"
t0=$(date +%s.%N)
(cd "$work" && snakemake -s "$root/workflow/Snakefile" --cores "$(nproc)" \
   --configfile data/config.yaml -q > "$work/snakemake.log" 2>&1) \
  || { tail -30 "$work/snakemake.log"; echo "kept $work"; exit 2; }
t1=$(date +%s.%N)
[ -n "${QQ:-}" ] && cp "$work/out/plots/qq.png" "$QQ"
status=0
"$python" - "$work/out/summary.tsv" "$t0" "$t1" <<'PY' || status=1
import sys
from dornel_workflow import ranking
rows = [r for r in ranking.read_summary(sys.argv[1]) if ranking.analysed(r)]
perm = [ranking.rank_pvalue(r, True) for r in rows]
nominal = [ranking.rank_pvalue(r, False) for r in rows]
lam = ranking.inflation_factor(perm)
print(f"analysed sets          {len(rows)}")
print(f"lambda of perm_p       {lam:.3f}   (QQ plot; 0.9-1.1 expected)")
print(f"lambda of nominal p    {ranking.inflation_factor(nominal):.3f}   (not calibrated)")
for a in (0.05, 0.01):
    print(f"perm_p <= {a:<4}         {sum(p <= a for p in perm) / len(perm):.3f}")
print(f"wall time              {float(sys.argv[3]) - float(sys.argv[2]):.1f} s")
sys.exit(0 if 0.9 <= lam <= 1.1 else 1)
PY
[ -n "${KEEP:-}" ] && echo "kept $work" || rm -rf "$work"
exit $status
