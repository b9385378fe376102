#!/usr/bin/python3
"""Writes the end-to-end fixture of dornel-prep and, computed here
independently of the tool, the analysis input it must give.

Usage:  /usr/bin/python3 tests/support/make_prep_fixture.py
(then: /usr/bin/python3 tests/support/report.py tests/prep/e2e/expected
       > tests/prep/e2e/expected.out)

Files written to tests/prep/e2e/:
  cohort.vcf            62 samples in the VCF header, records on chr7
  pheno.txt             FID IID table, rows shuffled, one ID not in the VCF,
                        a missing trait and a missing covariate
  expected/readin.par   the input that
  expected/readin.ped   dornel-prep --vcf cohort.vcf --pheno pheno.txt
                        --trait bmi --covar age,sex --region chr7:1000-9000
                        --cv-maf 0.1 --rv-maf 0.05 --out DIR
                        must write, worked out here from the genotypes.

Rules applied here: analysed samples are those of the VCF with a table row,
a trait and both covariates, in VCF order; per biallelic record the ALT
frequency over called genotypes, MAF = min(A, 2n - A) / 2n; REF counted when
A > n; CV when MAF >= 0.1, RV when 0 < MAF < 0.05; a missing CV genotype is
the mean minor-allele count of the called samples, a missing RV genotype 0.
Numbers: integers without a decimal point, other values in the shortest text
that reads back (shorter of the fixed and scientific forms of the shortest
digit string, fixed on a tie).
"""

import os
import random

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(os.path.dirname(HERE), "prep", "e2e")
rng = random.Random(20261222)

N_VCF = 62
samples = ["S%02d" % (i + 1) for i in range(N_VCF)]
# S62 has no table row; S05 misses the trait, S17 the covariate sex.


def shortest(x):
    if x == int(x) and abs(x) < 1e15:
        return str(int(x))
    r = repr(x)
    mant, _, exp = r.partition("e")
    sign = ""
    if mant.startswith("-"):
        sign, mant = "-", mant[1:]
    e = int(exp) if exp else 0
    if "." in mant:
        ip, fp = mant.split(".")
    else:
        ip, fp = mant, ""
    digits = (ip + fp).lstrip("0")
    point = len(ip) + e  # position of the decimal point in ip+fp
    lead = len(ip + fp) - len((ip + fp).lstrip("0"))
    point -= lead
    digits = digits.rstrip("0") or "0"
    # fixed form
    if point <= 0:
        fixed = "0." + "0" * (-point) + digits
    elif point >= len(digits):
        fixed = digits + "0" * (point - len(digits))
    else:
        fixed = digits[:point] + "." + digits[point:]
    # scientific form d.ddde[+-]XX
    se = point - 1
    sci = digits[0] + ("." + digits[1:] if len(digits) > 1 else "")
    sci += "e" + ("-" if se < 0 else "+") + "%02d" % abs(se)
    best = fixed if len(fixed) <= len(sci) else sci
    assert float(best) == abs(x)
    return sign + best


def gt_text(count, phased=False):
    sep = "|" if phased else "/"
    return {0: "0" + sep + "0", 1: "0" + sep + "1", 2: "1" + sep + "1"}[count]


# Records: (pos, id, ref, alt, genotype texts per VCF sample)
records = []


def add(pos, vid, ref, alt, counts, missing=()):
    texts = []
    for i, c in enumerate(counts):
        texts.append("./." if i in missing else gt_text(c, phased=(i % 7 == 3)))
    records.append((pos, vid, ref, alt, texts, counts, set(missing)))


def draw(p):
    return [sum(1 for _ in range(2) if rng.random() < p) for _ in range(N_VCF)]


def rare(carriers):
    counts = [0] * N_VCF
    for i in carriers:
        counts[i] = 1
    return counts


add(1200, "rs7001", "A", "G", draw(0.30))
add(1500, "rs7002", "C", "T", draw(0.75))                    # ALT common: REF counted
add(2100, "rs7003", "G", "A", draw(0.25), missing=(2, 9, 40))  # imputed with the mean
add(2500, "rs7004", "T", "C", rare([3, 11, 29]))
add(3100, "rs7005", "A", "C", rare([7, 8]), missing=(12,))   # missing RV -> 0
add(3300, "rs7006", "G", "T", rare([20, 33, 34]))
add(3900, "rs7007", "C", "G", rare([0, 45]))
add(4400, "rs7008", "T", "A", rare([14, 50, 51]))
add(5000, "rs7009", "A", "T", [0] * N_VCF)                   # monomorphic
add(5600, "rs7010", "C", "A", rare([1, 2, 6, 10, 15, 21, 22]))  # between the thresholds
# RV with ALT on almost every chromosome: REF counted
add(6200, "rs7011", "G", "C", [2] * N_VCF)
records[-1][5][25] = 1
records[-1][4][25] = "0/1"
multi_pos = 7000
add(8800, "rs7013", "T", "G", rare([30, 31]))

# Trait from covariates, the first CV and the rare variants.
age = [round(rng.uniform(20, 70)) for _ in range(N_VCF)]
sex = [rng.choice([1, 2]) for _ in range(N_VCF)]
rv_burden = [0.0] * N_VCF
for rec in records[3:8]:
    for i in range(N_VCF):
        rv_burden[i] += rec[5][i]
bmi_text = []
for i in range(N_VCF):
    value = (18 + 0.05 * age[i] + 0.7 * sex[i] + 0.9 * records[0][5][i] + 2.5 * rv_burden[i]
             + rng.gauss(0, 1.2))
    bmi_text.append("%.4f" % value)

# ---- the VCF
with open(os.path.join(OUT, "cohort.vcf"), "w") as f:
    f.write("##fileformat=VCFv4.2\n##contig=<ID=chr7,length=159345973>\n")
    f.write('##FORMAT=<ID=GT,Number=1,Type=String,Description="Genotype">\n')
    f.write("#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\t" + "\t".join(samples) + "\n")
    rows = [(r[0], "\t".join(["chr7", str(r[0]), r[1], r[2], r[3], ".", "PASS", ".", "GT"] + r[4]))
            for r in records]
    multi = ["0/1" if i % 9 == 0 else ("0/2" if i % 13 == 0 else "0/0") for i in range(N_VCF)]
    rows.append((multi_pos, "\t".join(["chr7", str(multi_pos), "rs7012", "A", "C,G", ".", "PASS",
                                       ".", "GT"] + multi)))
    rows.append((9500, "\t".join(["chr7", "9500", "rs7014", "C", "T", ".", "PASS", ".", "GT"]
                                 + ["0/1"] * N_VCF)))  # outside the region
    for _, line in sorted(rows, key=lambda r: r[0]):
        f.write(line + "\n")

# ---- the phenotype table
table = []
for i, s in enumerate(samples[:-1]):
    bmi = "NA" if s == "S05" else bmi_text[i]
    sx = "." if s == "S17" else str(sex[i])
    table.append("F%s %s %s %d %s" % (s[1:], s, bmi, age[i], sx))
table.append("F99 T99 22.5 40 1")
rng.shuffle(table)
with open(os.path.join(OUT, "pheno.txt"), "w") as f:
    f.write("FID IID bmi age sex\n")
    for line in table:
        f.write(line + "\n")

# ---- the expected input, worked out from the genotypes
analysed = [i for i, s in enumerate(samples) if s not in ("S62", "S05", "S17")]
cv_cols, rv_cols = [], []
for pos, vid, ref, alt, texts, counts, missing in sorted(records, key=lambda r: r[0]):
    if not 1000 <= pos <= 9000:
        continue
    called = [i for i in analysed if i not in missing]
    a = sum(counts[i] for i in called)
    n = len(called)
    ref_counted = a > n
    minor = 2 * n - a if ref_counted else a
    maf = minor / (2 * n)
    value = {i: (2 - counts[i] if ref_counted else counts[i]) for i in called}
    if maf >= 0.1:
        mean = minor / n
        cv_cols.append([value[i] if i in value else mean for i in analysed])
    elif 0 < maf < 0.05:
        rv_cols.append([value[i] if i in value else 0 for i in analysed])

os.makedirs(os.path.join(OUT, "expected"), exist_ok=True)
with open(os.path.join(OUT, "expected", "readin.par"), "w") as f:
    f.write("%d 2 %d %d\n" % (len(analysed), len(cv_cols), len(rv_cols)))
with open(os.path.join(OUT, "expected", "readin.ped"), "w") as f:
    for row, i in enumerate(analysed):
        fields = [str(i + 1), shortest(float(age[i])), shortest(float(sex[i])),
                  shortest(float(bmi_text[i]))]
        fields += [shortest(float(c[row])) for c in cv_cols]
        fields += [shortest(float(c[row])) for c in rv_cols]
        f.write(" ".join(fields) + "\n")
