#!/usr/bin/env bash
# Speed of dornel-prep against htslib's own parsing, in one run:
#   bench/prep_speed.sh [WORK_DIR] [NSAMPLES] [NVARIANTS]
# (defaults: /tmp/dornel-prep-bench, 10000 samples, 50000 variants).
# Generates a bgzipped VCF (once; kept in WORK_DIR), then times, in turn,
#   bcftools view -H FILE > /dev/null
#   dornel-prep --regions genes.bed   (500 gene-sized sets, one streamed pass)
#   dornel-prep --regions genes.bed   (the same with a .tbi index: index queries)
# and prints each time and its ratio to bcftools. The requirement is a ratio
# of at most 2.
set -euo pipefail
cd "$(dirname "$0")/.."
work="${1:-/tmp/dornel-prep-bench}"
nsamples="${2:-10000}"
nvariants="${3:-50000}"

missing=""
command -v bcftools >/dev/null || missing+=" bcftools"
command -v bgzip >/dev/null || missing+=" tabix"
pkg-config --exists htslib 2>/dev/null || missing+=" libhts-dev pkg-config"
if [ -n "$missing" ]; then
  as_root=""; [ "$(id -u)" -eq 0 ] || as_root="sudo"
  $as_root apt-get update -q && $as_root apt-get install -y -q $missing
fi

cmake -S . -B build >/dev/null
cmake --build build -j "$(nproc)" --target dornel-prep bench_gen_vcf >/dev/null
prep="$PWD/build/dornel-prep"
mkdir -p "$work"
vcf="$work/bench_${nsamples}x${nvariants}.vcf.gz"
indexed="$work/bench_${nsamples}x${nvariants}.indexed.vcf.gz"
if [ ! -s "$vcf" ]; then
  echo "generating $vcf ..."
  build/bench/bench_gen_vcf "$nsamples" "$nvariants" "$work/pheno.tsv" |
    bgzip -@ "$(nproc)" -c > "$vcf.tmp"
  mv "$vcf.tmp" "$vcf"
  cp "$vcf" "$indexed"
  tabix -f -p vcf "$indexed"
fi
[ -s "$work/pheno.tsv" ] || build/bench/bench_gen_vcf "$nsamples" 1 "$work/pheno.tsv" >/dev/null
# 500 sets of 100 consecutive records each (records sit at 1000 + 100 i).
awk -v n="$nvariants" 'BEGIN { for (g = 0; g * 100 < n; g++)
  printf "1\t%d\t%d\tGENE%04d\n", 999 + g * 10000, 999 + g * 10000 + 9901, g + 1 }' > "$work/genes.bed"

seconds() { local t0 t1; t0=$(date +%s.%N); "$@"; t1=$(date +%s.%N); awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
run_bcftools() { bcftools view -H "$vcf" > /dev/null; }
run_stream() { "$prep" --vcf "$vcf" --pheno "$work/pheno.tsv" --trait trait --covar age,sex \
  --regions "$work/genes.bed" --out "$work/out_stream" --force 2>/dev/null; }
run_index() { "$prep" --vcf "$indexed" --pheno "$work/pheno.tsv" --trait trait --covar age,sex \
  --regions "$work/genes.bed" --out "$work/out_index" --force 2>/dev/null; }

echo "file: $vcf ($(du -h "$vcf" | cut -f1)), $nsamples samples x $nvariants records"
t_bcf=$(seconds run_bcftools)
t_stream=$(seconds run_stream)
t_index=$(seconds run_index)
printf "bcftools view -H          %8.2f s\n" "$t_bcf"
printf "dornel-prep, one pass     %8.2f s   ratio %.2f\n" "$t_stream" "$(ratio "$t_stream" "$t_bcf")"
printf "dornel-prep, index        %8.2f s   ratio %.2f\n" "$t_index" "$(ratio "$t_index" "$t_bcf")"
