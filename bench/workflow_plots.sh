#!/usr/bin/env bash
# Times the gene scan's figures and the report page's table on generated
# summaries: the jobs scan_plots (Manhattan and QQ plot, PNG at 300 dpi and
# PDF each), top_sets and set_plot (a set of 40 RVs), each as the rule runs
# it (python3 -m dornel_workflow.JOB, matplotlib's import included).
#   bench/workflow_plots.sh [SETS ...]            default: 500 2000 20000
# LEGACY_PLOTS=FILE also times a single-file plots script of an older tree
# (`plots.py scan -- SUMMARY M.png Q.png`), for a before/after comparison:
#   git show d2988b8:workflow/scripts/plots.py > /tmp/plots.py
#   git show d2988b8:workflow/scripts/dornel_report.py > /tmp/dornel_report.py
#   LEGACY_PLOTS=/tmp/plots.py bench/workflow_plots.sh 2000
# The summaries are random (p-values uniform, the sets spread over 22
# chromosomes) and written under ${BENCH_DIR:-/tmp}; KEEP=1 keeps them.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$here/.."
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(500 2000 20000)
python=/usr/bin/python3
[ -x "$python" ] || python=python3
export PYTHONPATH="$root/workflow/scripts${PYTHONPATH:+:$PYTHONPATH}"
work="$(mktemp -d "${BENCH_DIR:-/tmp}/workflow_plots.XXXXXX")"

seconds() { local t0 t1; t0=$(date +%s.%N); "$@" > /dev/null 2>> "$work/errors.log"
            t1=$(date +%s.%N); awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", b - a }'; }

printf '%-7s %11s %9s %9s %12s\n' sets scan_plots top_sets set_plot legacy_scan
for n in "${sizes[@]}"; do
  "$python" - "$work/$n" "$n" <<'PY'
import math, os, random, sys
from dornel_workflow import summarize
folder, n = sys.argv[1], int(sys.argv[2])
rnd = random.Random(n)
os.makedirs(os.path.join(folder, "SET"), exist_ok=True)
with open(os.path.join(folder, "summary.tsv"), "w") as f:
    f.write("\t".join(summarize.COLUMNS) + "\n")
    for i in range(n):
        row = dict.fromkeys(summarize.COLUMNS, "NA")
        start = 1000 + (i % max(1, n // 22)) * 60000
        p = max(rnd.random(), 1e-6)
        row.update(set=f"G{i:06d}", chrom=str(1 + i * 22 // n), start=str(start),
                   end=str(start + 20000), nind="5000", ncov="2", ncv="3", nrv="12",
                   status="ok", final_model=rnd.choice(["none", "positive", "negative", "both"]),
                   min_cv_adjp=repr(rnd.random()), burden_f_p=repr(rnd.random()),
                   perm_p=repr(p), perm_log10p=repr(math.log10(p)), permutations="1000000",
                   exceedances=str(rnd.randint(0, 10)))
        f.write("\t".join(row[c] for c in summarize.COLUMNS) + "\n")
# One set of 40 RVs for the set plot.
header = "SECTION\tTERM\tTEST\tBETA\tSE\tSTAT\tDF1\tDF2\tP\tLOG10P\tPERMUTATIONS\tEXCEEDANCES\n"
with open(os.path.join(folder, "SET", "results.tsv"), "w") as f:
    f.write(header)
    for k in range(1, 41):
        test = rnd.choice(["CLASS_POS", "CLASS_NEG", "CLASS_NONE"])
        f.write(f"RV_SCAN\tRV{k}\t{test}\tNA\tNA\t{rnd.gauss(0, 2)!r}\tNA\tNA\tNA\tNA\tNA\tNA\n")
with open(os.path.join(folder, "SET", "variants.tsv"), "w") as f:
    f.write("KIND\tINDEX\tID\tCHROM\tPOS\n")
    for k in range(1, 41):
        f.write(f"RV\t{k}\t1:{1000 + 10 * k}:A:G\t1\t{1000 + 10 * k}\n")
PY
  d="$work/$n"
  scan=$(seconds "$python" -m dornel_workflow.scan_plots -- "$d/summary.tsv" "$d/m.png" "$d/q.png")
  top=$(seconds "$python" -m dornel_workflow.top_sets --n=25 -- "$d/summary.tsv" "$d/top.tsv")
  one=$(seconds "$python" -m dornel_workflow.set_plot -- "$d/SET" SET "$d/set.png")
  legacy=-
  if [ -n "${LEGACY_PLOTS:-}" ]; then
    legacy=$(seconds "$python" "$LEGACY_PLOTS" scan -- "$d/summary.tsv" "$d/lm.png" "$d/lq.png")
  fi
  printf '%-7s %11s %9s %9s %12s\n' "$n" "$scan" "$top" "$one" "$legacy"
done
if [ -s "$work/errors.log" ]; then echo "messages of the jobs:"; cat "$work/errors.log"; fi
echo "(seconds of wall time per job, one process each, matplotlib's import included)"
[ -n "${KEEP:-}" ] && echo "kept $work" || rm -rf "$work"
