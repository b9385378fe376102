#!/usr/bin/env bash
# CPU time per genotype of the genotype library's reading, on one thread:
#   bench/genotype_read_bench.sh [WORK_DIR] [NSAMPLES] [NVARIANTS] [SET_SIZE]
# (defaults: /tmp/dornel-genotype-bench, 50000 samples, 2000 variants, sets
# of 10). Generates a BCF once (bench_gen_vcf, then bcftools view -Ob; kept in
# WORK_DIR) and, where plink2 is installed, the PLINK 1 fileset made from it,
# and prints build/bench/bench_genotype_read's figures for each: htslib's own
# decoding of the BCF, the library's read_sets, and read_sets with the
# classes and columns of every set. The target is at most 10 ns per genotype
# read from BCF.
set -euo pipefail
cd "$(dirname "$0")/.."
work="${1:-/tmp/dornel-genotype-bench}"
nsamples="${2:-50000}"
nvariants="${3:-2000}"
set_size="${4:-10}"

cmake -S . -B build >/dev/null
cmake --build build -j 6 --target bench_gen_vcf bench_genotype_read >/dev/null
mkdir -p "$work"
stem="$work/bench_${nsamples}x${nvariants}"
if [ ! -s "$stem.bcf" ]; then
  echo "generating $stem.bcf ..."
  build/bench/bench_gen_vcf "$nsamples" "$nvariants" "$work/pheno.tsv" |
    bcftools view -Ob -o "$stem.bcf.tmp"
  mv "$stem.bcf.tmp" "$stem.bcf"
fi
[ -s "$work/pheno.tsv" ] || build/bench/bench_gen_vcf "$nsamples" 1 "$work/pheno.tsv" >/dev/null
echo "$(nproc) CPUs here; $(uname -m); one thread"
build/bench/bench_genotype_read "$stem.bcf" "$work/pheno.tsv" "$nvariants" "$set_size"
if command -v plink2 >/dev/null; then
  [ -s "$stem.bed" ] || plink2 --bcf "$stem.bcf" --make-bed --out "$stem" >/dev/null
  build/bench/bench_genotype_read "$stem" "$work/pheno.tsv" "$nvariants" "$set_size"
else
  echo "plink2 is not installed: no PLINK 1 fileset"
fi
