"""The workflow reads set files as dornel-prep and dornel-scan do.

Each case is a small set list, BED file or 1-based regions file (a regions
file not named .bed) over the scan example's VCF.  Its expected outcome
(the names, in order, or a refusal) is worked out by hand from the
set-name rule; dornel-prep, dornel-scan (DORNEL_BIN_DIR) and the
workflow's reader (dornel_workflow.set_names) must all give it.  A last test runs
the workflow's prep step for real with shell words in the trait and a
covariate, and another runs the whole workflow on sets named like options
(-rf, --help).  Skipped (exit 77) without the programs.
"""

import gzip
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[3]
EXAMPLE = ROOT / "examples" / "scan"
from dornel_workflow import set_names
from dornel_workflow.errors import InputError

BIN_DIR = os.environ.get("DORNEL_BIN_DIR")
if __name__ == "__main__" and (not BIN_DIR or os.environ.get("DORNEL_HAS_PREP") != "1"):
    print("skipped: DORNEL_BIN_DIR with dornel-prep is not set")
    sys.exit(77)

# Two sets of the example: (chrom, first position, IDs) and their BED lines.
_LINES = (EXAMPLE / "sets.txt").read_text().splitlines()
A = _LINES[0].split()[1:]
B = _LINES[1].split()[1:]
A_BED, B_BED = (EXAMPLE / "genes.bed").read_text().splitlines()[:2]


def listed(name, fields):
    return name + " " + " ".join(fields)


NBSP = "\u00a0"
# The file of each kind: a set list, a regions file named .bed (BED) and
# one named otherwise (1-based, inclusive).
FILE_NAMES = {False: "sets.txt", True: "sets.bed", "regions": "regions.txt"}
# (what, kind, file bytes, names or None for a refusal).
CASES = [
    ("plain set list", False, f"{listed('G1', A)}\n{listed('G2', B)}\n", ["G1", "G2"]),
    ("comments, tabs, CRLF, no final newline", False,
     f"# comment\n\n{listed('G_1.x', A)}\r\n\t{listed('G-2', B).replace(' ', chr(9))}",
     ["G_1.x", "G-2"]),
    ("byte-order mark", False, "\ufeff" + listed("G1", A) + "\n", ["G1"]),
    # A no-break space is not a separator: it is part of the name, which it
    # makes unusable (str.split() would have cut the name at it).
    ("no-break space in a name", False, listed(f"G{NBSP}1", A) + "\n", None),
    # A name may look like an option: it is a set like any other.
    ("name -rf", False, listed("-rf", A) + "\n", ["-rf"]),
    ("names --help and -", False, f"{listed('--help', A)}\n{listed('-', B)}\n", ["--help", "-"]),
    ("name starting with a dot", False, listed(".G1", A) + "\n", None),
    ("name with a slash", False, listed("a/b", A) + "\n", None),
    ("name with a form feed", False, listed("G\f1", A) + "\n", None),
    ("name with a quote", False, listed("G'1", A) + "\n", None),
    ("name sets.tsv", False, listed("sets.tsv", A) + "\n", None),
    ("name used twice", False, f"{listed('G1', A)}\n{listed('G1', B)}\n", None),
    ("lone carriage return", False, f"{listed('G1', A)}\r{listed('G2', B)}\n", None),
    ("BED with track and comment lines", True,
     f"track name=x\nbrowser position 1\n# c\n{A_BED}\n{B_BED}\n", ["GENE001", "GENE002"]),
    # A header row that does not start with '#' is not guessed at.
    ("BED header row", True, f"chrom\tstart\tend\tname\n{A_BED}\n", None),
    # Without a name a region is CHROM_BEG_END, 1-based: "1 1002436 1024505"
    # is 1_1002437_1024505.
    ("BED without names", True, "\t".join(A_BED.split("\t")[:3]) + "\n",
     ["1_1002437_1024505"]),
    ("BED name -rf", True, A_BED.replace("GENE001", "-rf") + "\n", ["-rf"]),
    ("BED name starting with a dot", True, A_BED.replace("GENE001", ".rf") + "\n", None),
    # Not named .bed: "CHROM BEG END [NAME]" or "CHROM POS", 1-based and
    # inclusive, so the BED line's three numbers name another region:
    # "1 1002436 1024505" is 1_1002436_1024505 here, 1_1002437_1024505 as BED.
    ("1-based regions", "regions", "# c\n1 1002437 1024505 G1\n1\t1252419\n",
     ["G1", "1_1252419_1252419"]),
    ("1-based regions without names", "regions", "\t".join(A_BED.split("\t")[:3]) + "\n",
     ["1_1002436_1024505"]),
    ("1-based regions from position 0", "regions", "1 0 100 G1\n", None),
    ("1-based regions, END before BEG", "regions", "1 200 100 G1\n", None),
    ("1-based regions, header row", "regions", "chrom beg end name\n1 5 9 G1\n", None),
]


def prep_names(work, bed, path):
    """dornel-prep's sets, in order, or None when it refuses the file."""
    out = work / "out"
    shutil.rmtree(out, ignore_errors=True)
    proc = subprocess.run(
        [os.path.join(BIN_DIR, "dornel-prep"), "--vcf", EXAMPLE / "scan.vcf.gz", "--pheno",
         EXAMPLE / "pheno.tsv", "--trait", "trait", "--regions" if bed else "--set-list", path,
         "--out", out], capture_output=True, text=True)
    if proc.returncode != 0:
        return None, proc.stderr
    lines = (out / "sets.tsv").read_text().splitlines()[1:]
    return [line.split("\t")[0] for line in lines], proc.stderr


def scan_names(work, bed, path):
    """dornel-scan's sets, in order (its table of sets), or None when it
    refuses the file."""
    prefix = work / "scan"
    proc = subprocess.run(
        [os.path.join(BIN_DIR, "dornel-scan"), "--vcf", EXAMPLE / "scan.vcf.gz", "--pheno",
         EXAMPLE / "pheno.tsv", "--trait", "trait", "--regions" if bed else "--set-list", path,
         "--permutations", "0", "--threads", "1", "--out", prefix],
        capture_output=True, text=True)
    if proc.returncode != 0:
        return None, proc.stderr
    lines = pathlib.Path(f"{prefix}.sets.tsv").read_text().splitlines()[1:]
    return [line.split("\t")[0] for line in lines], proc.stderr


def reader_names(path, bed):
    try:
        return [s[0] for s in set_names.read_set_file(path, bed)], ""
    except InputError as e:
        return None, str(e)


class SetNames(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.work = pathlib.Path(self.tmp.name)

    def tearDown(self):
        self.tmp.cleanup()

    def test_both_readers_give_the_rule(self):
        for what, kind, text, want in CASES:
            bed = bool(kind)
            for compressed in (False, True):
                with self.subTest(what, gzip=compressed):
                    data = text.encode("utf-8")
                    path = self.work / FILE_NAMES[kind]
                    path.write_bytes(gzip.compress(data) if compressed else data)
                    got, message = reader_names(path, bed)
                    self.assertEqual(got, want, message)
                    if want is None:
                        self.assertIn(f"{path}: line ", message)
                    for program in (prep_names, scan_names):
                        got, message = program(self.work, bed, path)
                        self.assertEqual(got, want, f"{program.__name__}: {message}")

    def test_set_starts(self):
        # The 1-based start of each set, by which the chunks are cut: a set
        # list's POS, a BED start + 1, a 1-based regions line's BEG.
        for kind, text, want in (
                (False, f"{listed('G1', A)}\n", [("G1", "1", None, None, 1002437)]),
                (True, "1\t99\t200\tG1\n", [("G1", "1", "99", "200", 100)]),
                ("regions", "1 99 200 G1\n2 7\n",
                 [("G1", "1", "99", "200", 99), ("2_7_7", "2", "7", "7", 7)])):
            with self.subTest(kind=kind):
                path = self.work / FILE_NAMES[kind]
                path.write_text(text)
                self.assertEqual([tuple(e) for e in set_names.read_set_file(path, bool(kind))],
                                 want)

    def test_set_name_problems(self):
        cases = [("GENE1", None), ("", "is empty"), ("-rf", None), ("--help", None),
                 (".x", "starts with '.'"), (f"a{NBSP}b", "holds the byte 0xc2 0xa0"),
                 ("a b", "holds a space"), ("a$b", "holds '$'"),
                 ("x" * 255, None), ("x" * 256, "is 256 bytes long, over 255"),
                 ("sets.tsv", "is the name of the table of sets")]
        for name, want in cases:
            with self.subTest(name=name):
                self.assertEqual(set_names.set_name_problem(name), want)

    @unittest.skipIf(shutil.which("snakemake") is None, "snakemake is not installed")
    def test_shell_words_in_names_run_nothing(self):
        # The trait and a covariate hold shell words: dornel-prep gets them as
        # they are (and names the column it cannot find); the shell runs
        # nothing.
        hostile = "x$(touch PWNED)`touch PWNED2`"
        (self.work / "config.yaml").write_text(
            f"vcf: {EXAMPLE}/scan.vcf.gz\npheno: {EXAMPLE}/pheno.tsv\n"
            f"trait: trait\ncovar: ['{hostile}', 'age; touch PWNED3']\n"
            f"set_list: {EXAMPLE}/sets.txt\nout: res\nbin_dir: {BIN_DIR}\n")
        proc = subprocess.run(["snakemake", "res/summary.tsv", "-s",
                               str(ROOT / "workflow" / "Snakefile"), "--cores", "1",
                               "--configfile", "config.yaml"], cwd=self.work,
                              capture_output=True, text=True)
        self.assertNotEqual(proc.returncode, 0)
        log = "".join(p.read_text() for p in (self.work / "res" / "logs").glob("chunk*.log"))
        self.assertIn(hostile, log)
        self.assertEqual(sorted(p.name for p in self.work.iterdir() if "PWNED" in p.name), [])

    @unittest.skipIf(shutil.which("snakemake") is None, "snakemake is not installed")
    def test_sets_named_like_options_are_analysed(self):
        # Four sets of the example, two renamed like options, from a set list
        # and from a BED file: each is analysed, summarised with status ok,
        # written as an input folder (write_inputs) and plotted, and no
        # stray file is made from an option.
        lines = (EXAMPLE / "sets.txt").read_text().splitlines()[:4]
        beds = (EXAMPLE / "genes.bed").read_text().splitlines()[:4]
        names = ["-rf", "--help", "GENE003", "GENE004"]
        set_list = "".join(listed(n, l.split()[1:]) + "\n" for n, l in zip(names, lines))
        bed = "".join("\t".join(l.split("\t")[:3] + [n]) + "\n" for n, l in zip(names, beds))
        for key, text, file in (("set_list", set_list, "sets.in"),
                                ("regions", bed, "sets.bed")):
            with self.subTest(key):
                work = self.work / key
                work.mkdir()
                (work / file).write_text(text)
                (work / "config.yaml").write_text(
                    f"vcf: {EXAMPLE}/scan.vcf.gz\npheno: {EXAMPLE}/pheno.tsv\n"
                    f"trait: trait\ncovar: [age, sex]\n{key}: {file}\nchunk_size: 2\n"
                    "permutations: 2000\nout: res\nwrite_inputs: true\n"
                    f"bin_dir: {BIN_DIR}\nplot_sets: ['-rf', '--help']\n")
                proc = subprocess.run(["snakemake", "-s", str(ROOT / "workflow" / "Snakefile"),
                                       "--cores", "2", "--configfile", "config.yaml"],
                                      cwd=work, capture_output=True, text=True)
                self.assertEqual(proc.returncode, 0, (proc.stdout + proc.stderr)[-3000:])
                rows = [l.split("\t") for l in
                        (work / "res" / "summary.tsv").read_text().splitlines()]
                header = rows[0]
                got = [(r[header.index("set")], r[header.index("status")]) for r in rows[1:]]
                self.assertEqual(got, [(n, "ok") for n in names])
                rows = [l.split("\t") for l in gzip.decompress(b"".join(
                    p.read_bytes() for p in (work / "res" / "chunks").glob("*.results.tsv.gz")
                )).decode().splitlines()]
                for name in ("-rf", "--help"):
                    self.assertIn([name, "SET", "BURDEN", "BURDEN_F_PERM"],
                                  [r[:4] for r in rows])
                    folders = list((work / "res" / "inputs").glob(f"chunk*/{name}"))
                    self.assertEqual(len(folders), 1, folders)
                    self.assertTrue((folders[0] / "readin.ped").is_file())
                    for ext in ("png", "pdf"):
                        plot = work / "res" / "plots" / "sets" / f"{name}.{ext}"
                        self.assertGreater(plot.stat().st_size, 1000, plot)
                # No program took a name for its options and made files of it.
                self.assertEqual(sorted(p.name for p in work.iterdir()
                                        if p.name != ".snakemake"),
                                 ["config.yaml", "res", file])


if __name__ == "__main__":
    unittest.main()
