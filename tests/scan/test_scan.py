"""Tests of dornel-scan against the route it replaces, on the scan example.

The per-set route is the one the gene-scan workflow takes: dornel-prep writes
each set's folder, DORNELsnp_RV runs in it with --results --permutations B
--perm-stop R --seed SETSEED (SETSEED the first 60 bits of SHA-256 of
"SEED:NAME", computed here with hashlib; its standard error kept as
program.log), and the workflow's summarize step makes summary.tsv.  For every set, the scan's rows (columns 2-13 of
PREFIX.results.tsv.gz) must be byte for byte that set's results.tsv, and its
PREFIX.sets.tsv line (the summary's columns) the summary.tsv line, at any
thread count and from the VCF, the BCF and a PLINK fileset made from the VCF
by plink2 --make-bed (skipped without plink2).  Then the chunks of a cluster
split, the input files of each set, the log, and the faults that stop a scan
before any output.
"""

import gzip
import hashlib
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
EXAMPLE = ROOT / "examples" / "scan"
SCAN = os.environ.get("DORNEL_SCAN")
PREP = os.environ.get("DORNEL_PREP")
PROGRAM = os.environ.get("DORNEL_PROGRAM")
WORK = pathlib.Path(os.environ.get("DORNEL_WORK_DIR", tempfile.gettempdir()))
# Few permutations: the planted sets run all of them, the null ones stop at R
# (fewer still in the sanitizer builds, whose programs run many times slower).
B = 50 if os.environ.get("DORNEL_SANITIZED") == "1" else 200
R, SEED = 10, 20261224
COMMON = ["--pheno", str(EXAMPLE / "pheno.tsv"), "--trait", "trait", "--covar", "age,sex"]


def set_seed(seed, name):
    digest = hashlib.sha256(f"{seed}:{name}".encode()).digest()
    return int.from_bytes(digest[:8], "big") >> 4


def run(args, **kw):
    return subprocess.run([str(a) for a in args], capture_output=True, text=True, **kw)


def summarize(mode, set_file, sets_dir, runs, out):
    """The workflow's summary step, as a package module or as a script."""
    scripts = ROOT / "workflow" / "scripts"
    if (scripts / "dornel_workflow" / "summarize.py").exists():
        command = [sys.executable, "-m", "dornel_workflow.summarize"]
        env = dict(os.environ, PYTHONPATH=str(scripts))
    else:
        command, env = [sys.executable, str(scripts / "summarize.py")], None
    r = run(command + [mode, set_file, "--sets-tsv", sets_dir / "sets.tsv", "--sets-dir",
                       sets_dir, "--runs", runs, "--out", out], env=env)
    if r.returncode != 0:
        raise AssertionError(r.stderr)


def per_set_route(work, mode, set_file, extra, common=COMMON, program_options=()):
    """dornel-prep, DORNELsnp_RV in every set analysed, and the summary:
    ({set: rows of results.tsv}, [summary lines])."""
    sets_dir = work / "sets"
    r = run([PREP, "--vcf", EXAMPLE / "scan.vcf.gz", *common, *extra, mode, set_file, "--out",
             sets_dir])
    if r.returncode != 0:
        raise AssertionError(r.stderr)
    rows, runs = {}, ["SET\tSTATUS\n"]
    for line in (sets_dir / "sets.tsv").read_text().splitlines()[1:]:
        name, status = line.split("\t")[0], line.split("\t")[5]
        if status != "ok":
            continue
        folder = sets_dir / name
        r = run([PROGRAM, "--results", "results.tsv", "--permutations", B, "--perm-stop", R,
                 "--seed", set_seed(SEED, name), *program_options], cwd=folder)
        if r.returncode != 0:
            raise AssertionError(f"{name}: {r.stderr}")
        # Its standard error, as the workflow keeps it: the design warnings.
        (folder / "program.log").write_text(r.stderr)
        rows[name] = (folder / "results.tsv").read_text().splitlines()[1:]
        runs.append(f"{name}\tok\n")
    (work / "runs.tsv").write_text("".join(runs))
    summarize(mode, set_file, sets_dir, work / "runs.tsv", work / "summary.tsv")
    summary = (work / "summary.tsv").read_text().splitlines()
    return rows, summary


def scan(prefix, *args):
    r = run([SCAN, *args, "--permutations", B, "--perm-stop", R, "--seed", SEED, "--out", prefix])
    return r


def scan_tables(prefix):
    """({set: rows, columns 2-13}, [rows whole], [lines of PREFIX.sets.tsv])."""
    with gzip.open(f"{prefix}.results.tsv.gz", "rt") as f:
        lines = f.read().splitlines()
    rows = {}
    for line in lines[1:]:
        fields = line.split("\t")
        rows.setdefault(fields[0], []).append("\t".join(fields[1:13]))
    sets = pathlib.Path(f"{prefix}.sets.tsv").read_text().splitlines()
    return rows, lines, sets


@unittest.skipUnless(SCAN and PREP and PROGRAM, "dornel-scan, dornel-prep or DORNELsnp_RV not built")
class IdenticalToThePerSetRoute(unittest.TestCase):
    extra = {"--set-list": [], "--regions": ["--missing", "drop"]}

    @classmethod
    def setUpClass(cls):
        cls.work = WORK / "identity"
        shutil.rmtree(cls.work, ignore_errors=True)
        cls.work.mkdir(parents=True)
        # The BED route leaves out the samples with a missing genotype in a
        # set (--missing drop), so that sets hold rows of the cohort's own.
        cls.routes = {}
        for mode, name in (("--set-list", "sets.txt"), ("--regions", "genes.bed")):
            folder = cls.work / ("route" + mode)
            folder.mkdir()
            cls.routes[mode] = per_set_route(folder, mode, EXAMPLE / name, cls.extra[mode])
        cls.bcf = cls.work / "scan.bcf"
        r = run(["bcftools", "view", "-Ob", "-o", cls.bcf, EXAMPLE / "scan.vcf.gz"])
        if r.returncode != 0:
            cls.bcf = None

    def check_scan(self, prefix, mode, genotypes, threads):
        set_file = EXAMPLE / ("sets.txt" if mode == "--set-list" else "genes.bed")
        r = scan(prefix, *genotypes, *COMMON, *self.extra[mode], mode, set_file, "--threads",
                 threads)
        self.assertEqual(r.returncode, 0, r.stderr)
        rows, lines, sets = scan_tables(prefix)
        expected_rows, summary = self.routes[mode]
        self.assertEqual(sorted(rows), sorted(expected_rows))
        for name, expected in expected_rows.items():
            self.assertEqual(rows[name], expected, name)
        header = lines[0].split("\t")
        self.assertEqual(header[0], "SET")
        self.assertEqual(header[13:], ["CHROM", "POS", "ID", "REF", "ALT", "A1", "A1_FREQ",
                                       "OBS_CT"])
        self.assertEqual(len(sets), len(summary))
        for mine, theirs in zip(sets, summary):
            self.assertEqual(mine, theirs)
        return lines

    def test_set_list_from_the_vcf_on_one_and_on_several_threads(self):
        one = self.check_scan(self.work / "vcf1", "--set-list",
                              ["--vcf", EXAMPLE / "scan.vcf.gz"], 1)
        four = self.check_scan(self.work / "vcf4", "--set-list",
                               ["--vcf", EXAMPLE / "scan.vcf.gz"], 4)
        self.assertEqual(one, four)  # the identity columns too

    def test_bed_regions_from_the_vcf_samples_with_a_missing_genotype_left_out(self):
        self.check_scan(self.work / "bed3", "--regions", ["--vcf", EXAMPLE / "scan.vcf.gz"], 3)

    def test_set_list_from_the_bcf(self):
        if self.bcf is None:
            self.skipTest("bcftools cannot write the BCF")
        self.check_scan(self.work / "bcf3", "--set-list", ["--vcf", self.bcf], 3)

    def test_set_list_from_a_plink_fileset(self):
        if shutil.which("plink2") is None:
            self.skipTest("plink2 not installed")
        prefix = self.work / "plink"
        r = run(["plink2", "--vcf", EXAMPLE / "scan.vcf.gz", "--max-alleles", "2",
                 "--make-bed", "--out", prefix])
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.check_scan(self.work / "bfile2", "--set-list", ["--bfile", prefix], 2)

    def test_identity_columns_name_the_row_variant(self):
        # CV and RV rows carry their variant as variants.tsv gives it; other
        # rows have NA there.
        lines = self.check_scan(self.work / "ids", "--set-list",
                                ["--vcf", EXAMPLE / "scan.vcf.gz"], 2)
        variants = {}
        sets_dir = self.work / "route--set-list" / "sets"
        for name in self.routes["--set-list"][0]:
            table = (sets_dir / name / "variants.tsv").read_text().splitlines()
            for line in table[1:]:
                f = line.split("\t")
                if f[0] in ("CV", "RV"):
                    variants[(name, f[0] + f[1])] = f
        checked = 0
        for line in lines[1:]:
            f = line.split("\t")
            v = variants.get((f[0], f[2]))
            if v is None:
                self.assertEqual(f[13:], ["NA"] * 8, line)
                continue
            # KIND INDEX ID CHROM POS REF ALT COUNTED MAF CARRIERS MISSING REASON
            nind = int([s for s in pathlib.Path(f"{self.work}/ids.sets.tsv").read_text()
                        .splitlines() if s.startswith(f[0] + "\t")][0].split("\t")[4])
            self.assertEqual(f[13:20], [v[3], v[4], v[2], v[5], v[6], v[7], v[8]], line)
            self.assertEqual(int(f[20]), nind - int(v[10]), line)
            checked += 1
        self.assertGreater(checked, 100)


@unittest.skipUnless(SCAN and PREP and PROGRAM, "dornel-scan, dornel-prep or DORNELsnp_RV not built")
class ResamplingOptions(unittest.TestCase):
    def test_the_options_of_the_test_mean_what_they_mean_for_the_program(self):
        work = pathlib.Path(tempfile.mkdtemp(dir=WORK))
        self.addCleanup(shutil.rmtree, work, ignore_errors=True)
        sets = work / "sets.txt"
        sets.write_text("".join((EXAMPLE / "sets.txt").read_text().splitlines(keepends=True)[:4]))
        for i, options in enumerate((["--null-model", "covariates", "--perm-within", "COV2",
                                      "--trait-transform", "rint"],
                                     ["--resample", "signflip"])):
            with self.subTest(options=options):
                folder = work / f"route{i}"
                folder.mkdir()
                rows, summary = per_set_route(folder, "--set-list", sets, [],
                                              program_options=options)
                r = scan(folder / "s", "--vcf", EXAMPLE / "scan.vcf.gz", *COMMON, "--set-list",
                         sets, *options, "--threads", 3)
                self.assertEqual(r.returncode, 0, r.stderr)
                got_rows, _, got_sets = scan_tables(folder / "s")
                self.assertEqual(got_rows, rows)
                self.assertEqual(got_sets, summary)
                # The RUN rows say what ran.
                runs = [row for name in got_rows for row in got_rows[name] if row.startswith("RUN")]
                self.assertTrue(runs)


@unittest.skipUnless(SCAN and PREP and PROGRAM, "dornel-scan, dornel-prep or DORNELsnp_RV not built")
class BlocksFromAnyColumn(unittest.TestCase):
    """--perm-within NAME takes a column of the phenotype table that is not a
    covariate: text labels "girls"/"boys" made from sex give the blocks of
    the per-set route's --perm-within COV2 (sex), also on the BED route with
    --missing drop, where each set's samples are a subset of the cohort."""

    def test_a_text_column_gives_the_blocks_of_the_covariate_it_copies(self):
        work = pathlib.Path(tempfile.mkdtemp(dir=WORK))
        self.addCleanup(shutil.rmtree, work, ignore_errors=True)
        lines = (EXAMPLE / "pheno.tsv").read_text().splitlines()
        sex = lines[0].split("\t").index("sex")
        table = [lines[0] + "\tgroup"]
        for line in lines[1:]:
            table.append(line + "\t" + ("girls" if line.split("\t")[sex] == "1" else "boys"))
        pheno = work / "pheno.tsv"
        pheno.write_text("\n".join(table) + "\n")
        common = ["--pheno", str(pheno), "--trait", "trait", "--covar", "age,sex"]
        sets = work / "sets.txt"
        sets.write_text("".join((EXAMPLE / "sets.txt").read_text().splitlines(keepends=True)[:4]))
        for mode, set_file, extra in (("--set-list", sets, []),
                                      ("--regions", EXAMPLE / "genes.bed", ["--missing", "drop"])):
            with self.subTest(mode=mode):
                folder = work / ("route" + mode)
                folder.mkdir()
                rows, summary = per_set_route(folder, mode, set_file, extra, common=common,
                                              program_options=["--perm-within", "COV2"])
                r = scan(folder / "s", "--vcf", EXAMPLE / "scan.vcf.gz", *common, *extra, mode,
                         set_file, "--perm-within", "group", "--threads", 3)
                self.assertEqual(r.returncode, 0, r.stderr)
                got_rows, _, got_sets = scan_tables(folder / "s")
                # The RUN row names the column as given; every other row is the route's.
                named = [row for name in got_rows for row in got_rows[name]
                         if row.startswith("RUN\tPERM_WITHIN\t")]
                self.assertEqual(len(named), len(got_rows))
                self.assertTrue(all(row.startswith("RUN\tPERM_WITHIN\tgroup\t") for row in named))
                renamed = {name: [row.replace("RUN\tPERM_WITHIN\tgroup\t",
                                              "RUN\tPERM_WITHIN\tCOV2\t") for row in got_rows[name]]
                           for name in got_rows}
                self.assertEqual(renamed, rows)
                self.assertEqual(got_sets, summary)

    def test_a_missing_column_or_value_stops_the_scan_before_any_output(self):
        work = pathlib.Path(tempfile.mkdtemp(dir=WORK))
        self.addCleanup(shutil.rmtree, work, ignore_errors=True)
        lines = (EXAMPLE / "pheno.tsv").read_text().splitlines()
        pheno = work / "pheno.tsv"
        # The first analysed sample of the genotype file has no group.
        with gzip.open(EXAMPLE / "scan.vcf.gz", "rt") as f:
            header = next(l for l in f if l.startswith("#CHROM")).split()
        row = next(i for i, l in enumerate(lines) if l.split("\t")[1] in header[9:]
                   and "NA" not in l.split("\t"))
        sample = lines[row].split("\t")[1]
        pheno.write_text("\n".join([lines[0] + "\tgroup"] +
                                   [l + ("\tNA" if i == row else "\tg%d" % (i % 3))
                                    for i, l in enumerate(lines) if i > 0]) + "\n")
        prefix = work / "out"
        for column, message in (
                ("batch", f'dornel-scan: {pheno}: no column "batch" in the header; the columns '
                          "are: FID, IID, age, sex, trait, group"),
                ("group", f"dornel-scan: {pheno}: line {row + 1}, column 6 (group): sample \"{sample}\" "
                          "has no value; --perm-within needs the block of every analysed "
                          "sample")):
            with self.subTest(column=column):
                r = scan(prefix, "--vcf", EXAMPLE / "scan.vcf.gz", "--pheno", pheno, "--trait",
                         "trait", "--covar", "age,sex", "--set-list", EXAMPLE / "sets.txt",
                         "--perm-within", column)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertEqual(r.stderr.splitlines()[0], message)
                self.assertEqual([p.name for p in work.iterdir() if p.name.startswith("out")],
                                 [])


@unittest.skipUnless(SCAN and PREP and PROGRAM, "dornel-scan, dornel-prep or DORNELsnp_RV not built")
class GeneTestNotes(unittest.TestCase):
    def test_the_log_holds_the_notes_the_program_prints_for_each_set(self):
        # With --rv-maf below 1 / (2 n) no variant is rare: every gene test is
        # NA, and DORNELsnp_RV says why on standard error (program.log).
        work = pathlib.Path(tempfile.mkdtemp(dir=WORK))
        self.addCleanup(shutil.rmtree, work, ignore_errors=True)
        sets = work / "sets.txt"
        sets.write_text("".join((EXAMPLE / "sets.txt").read_text().splitlines(keepends=True)[:4]))
        extra = ["--rv-maf", "0.0001"]
        per_set_route(work, "--set-list", sets, extra)
        expected = []
        for name in ("GENE001", "GENE002", "GENE003", "GENE004"):
            for line in (work / "sets" / name / "program.log").read_text().splitlines():
                if line.startswith("DORNELsnp_RV: note: "):
                    expected.append(f"  {name}: " + line[len("DORNELsnp_RV: note: "):])
        self.assertTrue(expected)
        r = scan(work / "s", "--vcf", EXAMPLE / "scan.vcf.gz", *COMMON, *extra, "--set-list",
                 sets, "--threads", 2)
        self.assertEqual(r.returncode, 0, r.stderr)
        log = pathlib.Path(f"{work / 's'}.log").read_text().splitlines()
        notes = log[log.index("notes:") + 1:log.index(next(l for l in log if l.startswith("end: ")))]
        self.assertEqual(notes, expected)
        # Without notes the section says so.
        r = scan(work / "t", "--vcf", EXAMPLE / "scan.vcf.gz", *COMMON, "--set-list", sets)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("notes: none", pathlib.Path(f"{work / 't'}.log").read_text().splitlines())


@unittest.skipUnless(SCAN and PREP and PROGRAM, "dornel-scan, dornel-prep or DORNELsnp_RV not built")
class DesignWarnings(unittest.TestCase):
    def test_warnings_reach_the_table_of_sets_as_the_workflow_collects_them(self):
        # A covariate of one value throughout: every design of every set is
        # warned about, on the program's standard error in the per-set route.
        work = pathlib.Path(tempfile.mkdtemp(dir=WORK))
        self.addCleanup(shutil.rmtree, work, ignore_errors=True)
        lines = (EXAMPLE / "pheno.tsv").read_text().splitlines()
        pheno = work / "pheno.tsv"
        pheno.write_text("\n".join([lines[0] + "\tsite"] + [l + "\t3" for l in lines[1:]]) + "\n")
        sets = work / "sets.txt"
        sets.write_text("".join((EXAMPLE / "sets.txt").read_text().splitlines(keepends=True)[:3]))
        common = ["--pheno", pheno, "--trait", "trait", "--covar", "age,sex,site"]
        rows, summary = per_set_route(work, "--set-list", sets, [], common)
        r = scan(work / "s", "--vcf", EXAMPLE / "scan.vcf.gz", *common, "--set-list", sets,
                 "--threads", 2)
        self.assertEqual(r.returncode, 0, r.stderr)
        got_rows, _, got_sets = scan_tables(work / "s")
        self.assertEqual(got_rows, rows)
        self.assertEqual(got_sets, summary)
        # The design warnings of the three families first; then, the design
        # being singular, what the results table writes NA.
        design = ["CV screening: covariate 3 is constant; its results are not reliable",
                  "RV scan: covariate 3 is constant; its results are not reliable",
                  "final model: covariate 3 is constant; its results are not reliable"]
        for line in got_sets[1:]:
            warnings = line.split("\t")[-1].split(" | ")
            self.assertEqual(warnings[:3], design, line)
            for w in warnings[3:]:
                self.assertIn("the results table writes it", w)
        log = pathlib.Path(f"{work / 's'}.log").read_text()
        self.assertIn("GENE001: CV screening: covariate 3 is constant", log)
        self.assertIn("3 sets with design warnings", r.stderr)


@unittest.skipUnless(SCAN and PREP, "dornel-scan or dornel-prep not built")
class ChunksAndInputs(unittest.TestCase):
    def setUp(self):
        self.work = pathlib.Path(tempfile.mkdtemp(dir=WORK))

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def test_chunks_split_the_scan_and_each_set_falls_in_one(self):
        whole = self.work / "whole"
        self.assertEqual(scan(whole, "--vcf", EXAMPLE / "scan.vcf.gz", *COMMON, "--set-list",
                              EXAMPLE / "sets.txt").returncode, 0)
        _, whole_lines, whole_sets = scan_tables(whole)
        # A set starts at its set-list POS; GENE010 starts at chromosome 1's
        # 3,252,xxx, so the chunk bounds cut between two genes and at a gene.
        starts = {line.split()[0]: (line.split()[1], int(line.split()[2]))
                  for line in (EXAMPLE / "sets.txt").read_text().splitlines()
                  if line and not line.startswith("#")}
        cut = starts["GENE010"][1]
        parts = []
        for i, chunk in enumerate(("1:1-%d" % (cut - 1), "1:%d-" % cut, "2")):
            prefix = self.work / f"chunk{i}"
            r = scan(prefix, "--vcf", EXAMPLE / "scan.vcf.gz", *COMMON, "--set-list",
                     EXAMPLE / "sets.txt", "--chunk", chunk)
            self.assertEqual(r.returncode, 0, r.stderr)
            parts.append(scan_tables(prefix))
        names = [line.split("\t")[0] for p in parts for line in p[2][1:]]
        self.assertEqual(names, [line.split("\t")[0] for line in whole_sets[1:]])
        self.assertEqual([line for p in parts for line in p[2][1:]], whole_sets[1:])
        self.assertEqual([line for p in parts for line in p[1][1:]], whole_lines[1:])
        self.assertIn("GENE010", [line.split("\t")[0] for line in parts[1][2][1:]])
        # A chunk without sets writes the tables' headers alone.
        empty = self.work / "empty"
        r = scan(empty, "--vcf", EXAMPLE / "scan.vcf.gz", *COMMON, "--set-list",
                 EXAMPLE / "sets.txt", "--chunk", "3")
        self.assertEqual(r.returncode, 0, r.stderr)
        _, lines, sets = scan_tables(empty)
        self.assertEqual((len(lines), len(sets)), (1, 1))

    def test_write_inputs_gives_dornel_preps_folders(self):
        prefix, inputs, prepared = self.work / "s", self.work / "inputs", self.work / "prep"
        r = scan(prefix, "--vcf", EXAMPLE / "scan.vcf.gz", *COMMON, "--regions",
                 EXAMPLE / "genes.bed", "--write-inputs", inputs, "--threads", 3)
        self.assertEqual(r.returncode, 0, r.stderr)
        r = run([PREP, "--vcf", EXAMPLE / "scan.vcf.gz", *COMMON, "--regions",
                 EXAMPLE / "genes.bed", "--out", prepared])
        self.assertEqual(r.returncode, 0, r.stderr)
        def tree(top):
            return sorted(str(p.relative_to(top)) for p in top.rglob("*"))
        self.assertEqual(tree(inputs), tree(prepared))
        for p in prepared.rglob("*"):
            if p.is_file():
                self.assertEqual((inputs / p.relative_to(prepared)).read_bytes(), p.read_bytes(),
                                 str(p))
        # A second run over the same folder needs --force, as dornel-prep does.
        r = scan(self.work / "t", "--vcf", EXAMPLE / "scan.vcf.gz", *COMMON, "--regions",
                 EXAMPLE / "genes.bed", "--write-inputs", inputs)
        self.assertEqual(r.returncode, 1)
        self.assertIn("use --force to overwrite them", r.stderr)
        self.assertFalse((self.work / "t.sets.tsv").exists())

    def test_the_log_says_what_ran_on_what(self):
        prefix = self.work / "s"
        r = scan(prefix, "--vcf", EXAMPLE / "scan.vcf.gz", *COMMON, "--set-list",
                 EXAMPLE / "sets.txt", "--threads", 2)
        self.assertEqual(r.returncode, 0, r.stderr)
        log = pathlib.Path(f"{prefix}.log").read_text()
        size = (EXAMPLE / "scan.vcf.gz").stat().st_size
        for text in ("dornel-scan ", "command line: dornel-scan --vcf ", "threads: 2\n",
                     f"scan.vcf.gz ({size} bytes)", "390 with trait and covariates",
                     "sets: 51, 50 analysed (ok); 1 no variants", "start: ", "end: "):
            self.assertIn(text, log)
        # The summary on standard error is the log's.
        for line in r.stderr.splitlines():
            self.assertIn(line[len("dornel-scan: "):], log)


@unittest.skipUnless(SCAN and PREP, "dornel-scan or dornel-prep not built")
class InputFaultsStopBeforeAnyOutput(unittest.TestCase):
    def test_faults_give_dornel_preps_message_and_leave_the_outputs_alone(self):
        work = pathlib.Path(tempfile.mkdtemp(dir=WORK))
        self.addCleanup(shutil.rmtree, work, ignore_errors=True)
        vcf = str(EXAMPLE / "scan.vcf.gz")
        # A VCF whose second chromosome comes before the first: found late.
        text = gzip.open(vcf, "rt").read().splitlines(keepends=True)
        head = [l for l in text if l.startswith("#")]
        body = [l for l in text if not l.startswith("#")]
        unsorted = work / "unsorted.vcf"
        unsorted.write_text("".join(head + body[:300] + body[-5:] + body[300:-5]))
        pheno_bad = work / "pheno.tsv"
        pheno_bad.write_text((EXAMPLE / "pheno.tsv").read_text().replace("\t10.2", "\t10.2x", 1))
        sets = ["--set-list", str(EXAMPLE / "sets.txt")]
        cases = [
            ("missing VCF", ["--vcf", work / "nope.vcf", *COMMON, *sets]),
            ("unknown trait", ["--vcf", vcf, "--pheno", EXAMPLE / "pheno.tsv", "--trait",
                               "height", *sets]),
            ("phenotype value", ["--vcf", vcf, "--pheno", pheno_bad, "--trait", "trait",
                                 "--covar", "age,sex", *sets]),
            ("bad MAF", ["--vcf", vcf, *COMMON, *sets, "--cv-maf", "0.7"]),
            ("unsorted VCF", ["--vcf", unsorted, *COMMON, *sets]),
        ]
        prefix = work / "out"
        for suffix in (".results.tsv.gz", ".sets.tsv", ".log"):
            pathlib.Path(f"{prefix}{suffix}").write_text("earlier run\n")
        for name, args in cases:
            with self.subTest(name):
                expected = run([PREP, *args, "--out", work / "prep"])
                self.assertEqual(expected.returncode, 1, expected.stderr)
                r = scan(prefix, *args)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertEqual(r.stderr, expected.stderr.replace("dornel-prep: ",
                                                                   "dornel-scan: "))
                for suffix in (".results.tsv.gz", ".sets.tsv", ".log"):
                    self.assertEqual(pathlib.Path(f"{prefix}{suffix}").read_text(),
                                     "earlier run\n")
                self.assertEqual(sorted(p.name for p in work.iterdir()
                                        if p.name.startswith("out")),
                                 ["out.log", "out.results.tsv.gz", "out.sets.tsv"])

    def test_usage_errors(self):
        vcf = str(EXAMPLE / "scan.vcf.gz")
        for args, message in (
                ([], "dornel-scan: --vcf (or --bfile) is required"),
                (["--vcf", vcf, *COMMON, "--set-list", "x", "--out", "p", "--threads", "0"],
                 "dornel-scan: --threads needs a whole number from 1 to 4096"),
                (["--vcf", vcf, *COMMON, "--set-list", "x", "--out", "p", "--perm-stop", "0"],
                 "dornel-scan: --perm-stop needs a whole number from 1 to 2^40"),
                (["--vcf", vcf, *COMMON, "--out", "p"],
                 "dornel-scan: exactly one of --set-list, --regions and --region is required"),
                (["--vcf", vcf, *COMMON, "--set-list", "x", "--out", "p", "--perm-within", "COV3"],
                 "dornel-scan: --perm-within COV3: the data have 2 covariates"),
                (["--vcf", vcf, *COMMON, "--set-list", "x", "--out", "p", "--perm-within", "COV1",
                  "--resample", "signflip"],
                 "dornel-scan: --perm-within goes with --resample permute: sign flips need no "
                 "blocks")):
            r = run([SCAN, *args])
            self.assertEqual(r.returncode, 2, r.stderr)
            self.assertEqual(r.stderr.splitlines()[0], message)
            self.assertTrue(r.stderr.splitlines()[1].startswith("Usage: dornel-scan "))


if __name__ == "__main__":
    unittest.main()
