#!/bin/sh
# The PLINK 1 fileset cohort.bed/.bim/.fam was made from cohort.vcf with
# Debian's plink2 (PLINK v2.00a3.5, 9 Aug 2022) by this command; the tests
# read it as committed, and rebuild it with plink2 when plink2 is installed.
set -e
cd "$(dirname "$0")"
plink2 --vcf cohort.vcf --make-bed --out cohort
rm -f cohort.log
