"""Writes the small gene-scan example: a synthetic cohort with planted effects.

  PYTHONPATH=workflow/scripts python3 -m dornel_workflow.make_scan_example DIR
      [--samples N] [--sets-per-chrom N] [--seed S] [--bin-dir DIR] [--out DIR]

DIR receives
  scan.vcf.gz     genotypes (BGZF-compressed VCF, sorted; index it with
                  `tabix -p vcf` if you like), two chromosomes
  pheno.tsv       FID IID age sex trait, with a few missing values
  sets.txt        the set list, one line per gene: NAME CHROM POS ID1,ID2,...
  genes.bed       the same genes as BED regions (0-based start, end, name)
  truth.tsv       the planted effects: set, kind (rv_positive, rv_negative, cv)
  config.yaml     a workflow configuration for these files

Each gene has a few common variants (MAF 0.1-0.4), rare variants (MAF below
0.01), a low-frequency variant between the two thresholds and, in some genes,
a monomorphic or a multi-allelic record and missing genotypes.  The trait is
10 + 0.5 age + 0.8 sex + N(0, 1); in the planted genes, carriers of some RVs
get +2.5 (rv_positive) or -2.5 (rv_negative) per allele at three of its RVs
(five heterozygous carriers each), or one CV adds 0.6 per
allele (cv).  One set lists only IDs that are not in the file.  The output is
a function of the arguments alone (Python's own random generator, seeded).
"""

from __future__ import annotations

import argparse
import os
import random
import struct
import zlib

PLANTED = {  # gene number (0-based over both chromosomes) -> planted kind
    3: "rv_positive", 17: "rv_positive", 31: "rv_positive",
    40: "rv_negative", 9: "cv", 27: "cv",
}
BASES = "ACGT"


class BgzfWriter:
    """BGZF: gzip members of at most 64 KiB with the block size in an extra
    field, closed by the empty end-of-file block, so that htslib can index
    and seek in the file."""

    BLOCK = 0xff00

    def __init__(self, path: str) -> None:
        self.f = open(path, "wb")
        self.buf = bytearray()

    def write(self, text: str) -> None:
        self.buf += text.encode("ascii")
        while len(self.buf) >= self.BLOCK:
            self._block(bytes(self.buf[:self.BLOCK]))
            del self.buf[:self.BLOCK]

    def _block(self, data: bytes) -> None:
        c = zlib.compressobj(6, zlib.DEFLATED, -15)
        deflated = c.compress(data) + c.flush()
        size = len(deflated) + 26   # 18-byte header, 8-byte trailer
        # Header: gzip magic, deflate, FEXTRA; subfield "BC" holds size - 1.
        self.f.write(struct.pack("<4BI2BH2BHH", 31, 139, 8, 4, 0, 0, 255, 6, 66, 67, 2,
                                 size - 1))
        self.f.write(deflated)
        self.f.write(struct.pack("<II", zlib.crc32(data) & 0xffffffff, len(data)))

    def close(self) -> None:
        if self.buf:
            self._block(bytes(self.buf))
        self._block(b"")
        self.f.close()


def genotype_text(g: int | None) -> str:
    return {None: "./.", 0: "0/0", 1: "0/1", 2: "1/1"}[g]


def draw_genotypes(rng: random.Random, n: int, maf: float,
                   missing_rate: float) -> list[int | None]:
    """n genotypes in Hardy-Weinberg proportions, None for a missing one."""
    q = 1.0 - maf
    weights = [q * q, 2 * maf * q, maf * maf]
    weights = [w * (1.0 - missing_rate) for w in weights] + [missing_rate]
    return rng.choices([0, 1, 2, None], weights=weights, k=n)


def make(args: argparse.Namespace) -> None:
    rng = random.Random(args.seed)
    os.makedirs(args.dir, exist_ok=True)
    n = args.samples
    samples = [f"S{i:04d}" for i in range(1, n + 1)]
    age = [rng.gauss(0.0, 1.0) for _ in range(n)]
    sex = [rng.randint(0, 1) for _ in range(n)]
    effect = [0.0] * n
    offset = 3          # the first samples of the table are not in the VCF
    truth = []
    genes = []          # (name, chrom, [(pos, id, ref, alt, genotypes or None)])
    chroms = ["1", "2"]
    gene_no = 0
    for chrom in chroms:
        for g in range(args.sets_per_chrom):
            name = f"GENE{gene_no + 1:03d}"
            kind = PLANTED.get(gene_no)
            pos = 1_000_000 + g * 250_000
            records = []
            ncv, nrv = rng.randint(2, 4), rng.randint(6, 14)
            kinds = ["cv"] * ncv + ["rv"] * nrv + ["low"]
            if gene_no % 7 == 2:
                kinds.append("mono")
            if gene_no % 11 == 5:
                kinds.append("multi")
            rng.shuffle(kinds)
            missing_rate = 0.01 if gene_no % 5 == 1 else 0.0
            rv_seen = 0
            for k in kinds:
                pos += rng.randint(200, 3000)
                ref = rng.choice(BASES)
                alt = rng.choice([b for b in BASES if b != ref])
                if k == "multi":
                    alt2 = rng.choice([b for b in BASES if b not in (ref, alt)])
                    records.append((pos, f"{chrom}:{pos}:{ref}:{alt},{alt2}", ref,
                                    f"{alt},{alt2}", "multi"))
                    continue
                maf = {"cv": rng.uniform(0.1, 0.4), "rv": rng.uniform(0.0015, 0.004),
                       "low": 0.025, "mono": 0.0}[k]
                causal = (kind in ("rv_positive", "rv_negative") and k == "rv"
                          and rv_seen < 3)
                geno = draw_genotypes(rng, n, maf, missing_rate)
                if causal:   # five heterozygous carriers (MAF 5 / 2n)
                    geno = [0] * n
                    for i in rng.sample(range(offset, n), 5):
                        geno[i] = 1
                if k == "rv" and sum(g or 0 for g in geno) == 0:
                    geno[rng.randrange(n)] = 1   # every RV has a carrier
                vid = f"{chrom}:{pos}:{ref}:{alt}"
                if k == "rv":
                    rv_seen += 1
                if causal:
                    beta = 2.5 if kind == "rv_positive" else -2.5
                    for i, gi in enumerate(geno):
                        effect[i] += beta * (gi or 0)
                if kind == "cv" and k == "cv" and not any(t == (name, "cv") for t in truth):
                    for i, gi in enumerate(geno):
                        effect[i] += 0.6 * (gi or 0)
                    truth.append((name, "cv"))
                records.append((pos, vid, ref, alt, geno))
            if kind in ("rv_positive", "rv_negative"):
                truth.append((name, kind))
            genes.append((name, chrom, records))
            gene_no += 1

    trait = [10 + 0.5 * age[i] + 0.8 * sex[i] + effect[i] + rng.gauss(0.0, 1.0)
             for i in range(n)]

    # Genotypes: the first few samples of the table are not in the VCF.
    vcf_samples = samples[offset:]
    vcf = BgzfWriter(os.path.join(args.dir, "scan.vcf.gz"))
    vcf.write("##fileformat=VCFv4.2\n")
    for chrom in chroms:
        vcf.write(f"##contig=<ID={chrom},length=50000000>\n")
    vcf.write('##FORMAT=<ID=GT,Number=1,Type=String,Description="Genotype">\n')
    vcf.write("#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\t"
              + "\t".join(vcf_samples) + "\n")
    for name, chrom, records in genes:
        for pos, vid, ref, alt, geno in records:
            if geno == "multi":
                cells = [rng.choice(["0/0", "0/0", "0/1", "0/2"]) for _ in vcf_samples]
            else:
                cells = [genotype_text(g) for g in geno[offset:]]
            vcf.write(f"{chrom}\t{pos}\t{vid}\t{ref}\t{alt}\t.\tPASS\t.\tGT\t"
                      + "\t".join(cells) + "\n")
    vcf.close()

    with open(os.path.join(args.dir, "pheno.tsv"), "w") as f:
        f.write("FID\tIID\tage\tsex\ttrait\n")
        for i, s in enumerate(samples):
            t = "NA" if i % 97 == 50 else f"{trait[i]:.4f}"
            a = "." if i % 131 == 70 else f"{age[i]:.3f}"
            f.write(f"F{s}\t{s}\t{a}\t{sex[i]}\t{t}\n")

    with open(os.path.join(args.dir, "sets.txt"), "w") as sets, \
            open(os.path.join(args.dir, "genes.bed"), "w") as bed:
        for name, chrom, records in genes:
            ids = ",".join(r[1] for r in records)
            sets.write(f"{name} {chrom} {records[0][0]} {ids}\n")
            bed.write(f"{chrom}\t{records[0][0] - 1}\t{records[-1][0]}\t{name}\n")
        sets.write(f"NOVARIANTS 2 49000000 2:49000000:A:C,2:49000100:G:T\n")

    with open(os.path.join(args.dir, "truth.tsv"), "w") as f:
        f.write("set\tkind\n")
        for name, kind in sorted(truth):
            f.write(f"{name}\t{kind}\n")

    d = args.dir
    with open(os.path.join(d, "config.yaml"), "w") as f:
        f.write(f"""# The bundled scan example (written by workflow/scripts/dornel_workflow/make_scan_example.py).
# Run from the top of the source tree:
#   snakemake --cores 4 --configfile {d}/config.yaml
vcf: {d}/scan.vcf.gz
pheno: {d}/pheno.tsv
trait: trait
covar: [age, sex]
set_list: {d}/sets.txt
cv_maf: 0.05
rv_maf: 0.01
missing: impute
chunk_size: 10
# The permutation p-value of each set (the defaults, written out).
permutations: {args.permutations}
perm_stop: 10
seed: 20261224
out: {args.out}
bin_dir: {args.bin_dir}
threads: 1
plot_sets: [{", ".join(name for name, _ in sorted(truth))}]
# The report page's table shows every set of this small scan.
top_sets: 100
""")


def main() -> None:
    p = argparse.ArgumentParser(prog="python3 -m dornel_workflow.make_scan_example",
                                description=__doc__.splitlines()[0])
    p.add_argument("dir")
    p.add_argument("--samples", type=int, default=400)
    p.add_argument("--sets-per-chrom", type=int, default=25)
    p.add_argument("--seed", type=int, default=20261222)
    p.add_argument("--bin-dir", default="build/bin")
    p.add_argument("--out", default="scan_results")
    p.add_argument("--permutations", type=int, default=1000000,
                   help="the configuration's permutations (default 1000000)")
    make(p.parse_args())


if __name__ == "__main__":
    main()
