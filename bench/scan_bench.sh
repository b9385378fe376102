#!/usr/bin/env bash
# dornel-scan against plink2 --glm on the same genotypes, trait and
# covariates, with the same thread count, in one run:
#   bench/scan_bench.sh [WORK_DIR] [NSAMPLES] [NSETS] [THREADS] [PERMUTATIONS]
# (defaults: /tmp/dornel-scan-bench, 50000 samples, 2000 sets, every CPU,
# 1000000 permutations at most per set with --perm-stop 10, the defaults).
#
# The data (generated once and kept in WORK_DIR, by bench_gen_scan): the
# workflow's scan shapes (2-4 common and 6-14 rare variants and one of MAF
# 0.025 per gene, over two chromosomes), a null trait, age and sex as
# covariates; as BCF and as bgzipped VCF, each indexed.  Timed, in turn:
#   dornel-scan --vcf FILE.bcf --set-list    (the defaults of the scan)
#   plink2 --bcf FILE.bcf --glm              (per-variant least squares)
#   dornel-scan --vcf FILE.vcf.gz --set-list
#   plink2 --vcf FILE.vcf.gz --glm
# each under /usr/bin/time -v.  Printed: wall time, CPU time, peak memory,
# the scan's reading CPU per genotype (from its log), the size of its
# outputs against the input's, and the ratios of the wall times to
# plink2's.  Without plink2 (Debian package plink2) the ratios are skipped.
set -euo pipefail
cd "$(dirname "$0")/.."
work="${1:-/tmp/dornel-scan-bench}"
nsamples="${2:-50000}"
nsets="${3:-2000}"
threads="${4:-$(nproc)}"
permutations="${5:-1000000}"

for tool in bcftools bgzip tabix; do
  command -v "$tool" >/dev/null || { echo "scan_bench: $tool is needed (apt-get install bcftools tabix)"; exit 1; }
done
[ -x /usr/bin/time ] || { echo "scan_bench: /usr/bin/time is needed (apt-get install time)"; exit 1; }
cmake -S . -B build >/dev/null
cmake --build build -j "$(nproc)" --target dornel-scan bench_gen_scan >/dev/null
scan="$PWD/build/dornel-scan"

data="$work/data_${nsamples}x${nsets}"
mkdir -p "$data"
if [ ! -s "$data/scan.bcf" ] || [ ! -s "$data/scan.vcf.gz" ]; then
  echo "generating $nsamples samples x $nsets sets in $data ..."
  build/bench/bench_gen_scan "$nsamples" "$nsets" "$data" |
    bgzip -@ "$(nproc)" -c > "$data/scan.vcf.gz.tmp"
  mv "$data/scan.vcf.gz.tmp" "$data/scan.vcf.gz"
  tabix -f -p vcf "$data/scan.vcf.gz"
  bcftools view --threads "$(nproc)" -Ob -o "$data/scan.bcf.tmp" "$data/scan.vcf.gz"
  mv "$data/scan.bcf.tmp" "$data/scan.bcf"
  bcftools index -f "$data/scan.bcf"
fi

# Runs a command under /usr/bin/time -v; sets wall, cpu (s) and rss (MB).
timed() {
  local log="$1"; shift
  /usr/bin/time -v "$@" > "$log.out" 2> "$log.time" || { cat "$log.time" >&2; exit 1; }
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0;
           for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s }' "$log.time")
  cpu=$(awk -F': ' '/User time/ { u = $2 } /System time/ { s = $2 } END { print u + s }' "$log.time")
  rss=$(awk -F': ' '/Maximum resident set size/ { printf "%.0f", $2 / 1024 }' "$log.time")
}
size_of() { stat -c %s "$@" | awk '{ s += $1 } END { print s }'; }

common=(--pheno "$data/pheno.tsv" --trait trait --covar age,sex --set-list "$data/sets.txt"
        --threads "$threads" --permutations "$permutations")
plink_common=(--pheno "$data/pheno.tsv" --pheno-name trait --covar "$data/pheno.tsv"
              --covar-name age,sex --glm hide-covar --threads "$threads")
have_plink=0
command -v plink2 >/dev/null && have_plink=1

echo "data: $nsamples samples x $nsets sets, $threads threads, at most $permutations permutations per set"
printf '%-34s %9s %9s %9s %9s\n' run wall_s cpu_s peak_MB ratio
for input in bcf vcf; do
  if [ "$input" = bcf ]; then file="$data/scan.bcf"; plink_in=(--bcf "$file"); else
    file="$data/scan.vcf.gz"; plink_in=(--vcf "$file"); fi
  timed "$work/scan_$input" "$scan" --vcf "$file" "${common[@]}" --out "$work/scan_$input"
  scan_wall=$wall scan_cpu=$cpu scan_rss=$rss
  reading=$(grep -o '[0-9.]* ns per genotype' "$work/scan_$input.log" | cut -d' ' -f1)
  outputs=$(size_of "$work/scan_$input".results.tsv.gz "$work/scan_$input".sets.tsv "$work/scan_$input".log)
  ratio="-"
  if [ "$have_plink" = 1 ]; then
    timed "$work/plink_$input" plink2 "${plink_in[@]}" "${plink_common[@]}" --out "$work/plink_$input"
    ratio=$(awk -v a="$scan_wall" -v b="$wall" 'BEGIN { printf "%.2f", a / b }')
  fi
  printf '%-34s %9.2f %9.2f %9s %9s\n' "dornel-scan from $input" "$scan_wall" "$scan_cpu" "$scan_rss" "$ratio"
  [ "$have_plink" = 1 ] &&
    printf '%-34s %9.2f %9.2f %9s %9s\n' "plink2 --glm from $input" "$wall" "$cpu" "$rss" "1"
  printf '  reading: %s ns of CPU per genotype; outputs %s bytes, %.3f %% of the input (%s bytes)\n' \
    "$reading" "$outputs" "$(awk -v a="$outputs" -v b="$(size_of "$file")" 'BEGIN { print 100 * a / b }')" \
    "$(size_of "$file")"
done
[ "$have_plink" = 1 ] || echo "(plink2 not installed: no ratios; apt-get install plink2)"
echo "(targets: from BCF at most 0.6 x plink2, from VCF.gz at most 1.0 x; reading at most 10 ns"
echo " per genotype; outputs at most 1 % of the input; peak memory at most 1 GB at 50,000 samples)"
