#!/usr/bin/python3
"""Writes the seed corpora of the fuzz targets from the bundled example and
the command-line cases (examples/ and tests/cli/cases/*).

    python3 fuzz/make_corpora.py
    python3 fuzz/make_corpora.py prep_inputs    # that corpus only

Each seed file is named by the SHA-1 of its content, as libFuzzer names the
inputs it keeps; the folders fuzz/NAME/corpus are emptied and written anew.
  readers        readin.par, a NUL byte, readin.ped of every case
  parsing        the distinct tokens of the input files, and whole lines
  formatting     the numbers of the expected reports in widths 1 to 20
  distributions  squared t values and p-values of the expected reports,
                 with the degrees of freedom of their case
  matrix         normal matrices X'X of the designs of the cases (the
                 intercept, the covariates and the CVs, at most order 8)
  prep_inputs    dornel-prep's phenotype tables, set lists, BED files and
                 regions (tests/prep/e2e, examples/scan and small cases),
                 each after its control line (see prep_inputs_fuzz.cpp)
"""

import glob
import gzip
import hashlib
import os
import re
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def case_dirs():
    dirs = [os.path.join(ROOT, "examples")]
    dirs += sorted(d for d in glob.glob(os.path.join(ROOT, "tests/cli/cases/*"))
                   if os.path.isdir(d))
    return dirs


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def write_corpus(name, seeds):
    folder = os.path.join(HERE, name, "corpus")
    os.makedirs(folder, exist_ok=True)
    for old in os.listdir(folder):
        os.remove(os.path.join(folder, old))
    for seed in dict.fromkeys(seeds):  # distinct, in order
        with open(os.path.join(folder, hashlib.sha1(seed).hexdigest()), "wb") as f:
            f.write(seed)
    print("%-14s %4d seeds" % (name, len(set(seeds))))


def report_numbers(text):
    return [float(v) for v in re.findall(r"-?\d+\.\d+", text)]


def counts(par):
    try:
        return [int(v) for v in par.split()[:4]]
    except (ValueError, AttributeError):
        return None


def prep_inputs():
    """Control line (reader, and for a table the trait and covariates), then
    the file or the region text."""
    seeds = []
    for control, path in ((b"p bmi age sex", "tests/prep/e2e/pheno.txt"),
                          (b"p trait age sex", "examples/scan/pheno.tsv"),
                          (b"s", "examples/scan/sets.txt"),
                          (b"b", "examples/scan/genes.bed")):
        text = read(os.path.join(ROOT, path))
        if text is not None:
            seeds.append(control + b"\n" + text)
            seeds.append(control + b"\n" + b"\n".join(text.splitlines()[:4]) + b"\n")
            # The same lines gzip-compressed, as dornel-prep reads them too.
            seeds.append(control + b"\n" + gzip.compress(
                b"\n".join(text.splitlines()[:4]) + b"\n", mtime=0))
    seeds += [
        b"p h\n#FID IID h\nF1 S1 1.5\nF2 S2 NA\n\nF3 S3 .\n",
        b"p h c codes=-9,x\nID\th\tc\nS1\t-9\t2\nS2\t\tx\nS3\t-9.0\t1e3\n",
        b"p h\n\xef\xbb\xbfID h\r\nS1 -9\r\n",
        b"p h\nID h\nS1 1\nS1 2\n",
        b"p h\nID h\rS1 1\r",
        b"p h h\nID h\nS1 inf\n",
        b"s\n# comment\n\nA.1 chr1 100 rs1,rs2,,rs1\nB_2 chr1 7 rs3 rs4\n",
        b"s\nsets.tsv 1 1 a\n-x 1 1 a\nA 1 1 .\n",
        b"b\ntrack name=x\nbrowser position chr1\n#c\nchr1\t0\t10\tG1\nchr1 5 9\n",
        b"b\nchr1 10 10 G\nchr1 x 5 G\nchr1 9223372036854775806 9223372036854775807\n",
        b"r\nchr2:1,000,000-1,250,000", b"r\nchr2", b"r\nchr2:100", b"r\nchr2:100-",
        b"r\n:5", b"r\nchr2:1234,567-9", b"r\nchr1:0-5",
        b"t\n\xef\xbb\xbfa\r\nb\n\nc", b"t\na\0b\n",
    ]
    return seeds


def main():
    write_corpus("prep_inputs", prep_inputs())
    readers, parsing, formatting, distributions, matrix = [], [], [], [], []
    for d in case_dirs():
        par = read(os.path.join(d, "readin.par"))
        ped = read(os.path.join(d, "readin.ped"))
        out = read(os.path.join(d, "expected.out")) or b""
        if par is not None:
            readers.append(par + (b"\0" + ped if ped is not None else b""))
        for text in (par, ped):
            if text is None:
                continue
            parsing.extend(text.split()[:60])
            parsing.extend(line for line in text.splitlines()[:3] if len(line) < 200)

        numbers = report_numbers(out.decode())
        for i, v in enumerate(numbers[:40]):
            width = 1 + i % 20
            formatting.append(struct.pack("<bd", width, v) + bytes([2 * width, i % 2])
                              + b"*-\0CV %d" % (i + 1))

        c = counts(par.decode()) if par is not None else None
        if c is not None and len(c) == 4 and c[0] > 0:
            nind, ncov, ncv, _ = c
            df2 = max(1, nind - ncov - 3)
            tvalues = [float(v) for v in re.findall(r"tvalue = (-?\d+\.\d+)", out.decode())]
            pvalues = [float(v) for v in re.findall(r"pvalue = (\d+\.\d+)", out.decode())]
            for t in tvalues[:6]:
                distributions.append(struct.pack("<dddii", t * t, 0.5, df2 / 2.0, 1, df2))
            for p in pvalues[:6]:
                distributions.append(struct.pack("<dddii", p, 2.0, df2 / 2.0, 2, df2))

        if c is not None and len(c) == 4 and ped is not None and c[0] > 0:
            nind, ncov, ncv, nrv = c
            ncol = ncov + ncv + nrv + 2
            try:
                values = [float(v) for v in ped.split()[:nind * ncol]]
            except ValueError:
                values = []
            if len(values) == nind * ncol:
                rows = [values[i * ncol:(i + 1) * ncol] for i in range(nind)]
                # Intercept, covariates, CVs: columns 1..ncov and ncov+2..
                picked = list(range(1, ncov + 1)) + list(range(ncov + 2, ncov + 2 + ncv))
                design = [[1.0] + [r[j] for j in picked[:7]] for r in rows]
                q = len(design[0])
                normal = [[sum(row[i] * row[j] for row in design) for j in range(q)]
                          for i in range(q)]
                matrix.append(bytes([q - 1]) + b"".join(
                    struct.pack("<d", normal[i][j]) for i in range(q) for j in range(q)))

    # Matrices that the analyses never meet: a zero row, a singular one
    # without a zero row, not-a-number, infinities and subnormal numbers.
    nan, inf, tiny = float("nan"), float("inf"), 5e-324
    for elements in ([2, 1, 0, 0], [1, 2, 2, 4], [1, 0, 1, 1], [nan, 1, 0, 1],
                     [inf, 1, 1, inf], [tiny, 0, 0, tiny], [0, nan, nan, 0]):
        matrix.append(bytes([1]) + b"".join(struct.pack("<d", v) for v in elements))
    # Distribution arguments at the edges of their domains.
    for x, a, b, df1, df2 in ((0.0, 1, 1, 1, 1), (-1.0, 0.5, 0.5, 0, 5), (4.0, 2, 3, 1, 10),
                              (0.5, 2, 3, 2, 2), (0.02425, 1, 2, 1, -3), (0.97575, 2, 1, 3, 0),
                              (nan, 1, 1, 1, 1), (inf, 1, 1, 1, 1), (1e300, 1e10, 1e10, 7, 9),
                              (tiny, tiny, tiny, 2147483647, 2147483647)):
        distributions.append(struct.pack("<dddii", x, a, b, df1, df2))
    # Number forms beyond the inputs' own.
    parsing += [b"", b" \t", b"+42", b"-0", b"9223372036854775808", b"-9223372036854775809",
                b"2147483648", b"1e400", b"1e-400", b"4.9e-324", b"0x1A", b"inf", b"nan",
                b"12abc", b"\n42", b"42\n", b"1.5 "]

    write_corpus("readers", readers)
    write_corpus("parsing", parsing)
    write_corpus("formatting", formatting)
    write_corpus("distributions", distributions)
    write_corpus("matrix", matrix)


if __name__ == "__main__":
    if sys.argv[1:] == ["prep_inputs"]:
        write_corpus("prep_inputs", prep_inputs())
    else:
        main()
