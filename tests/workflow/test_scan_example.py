"""End to end: the workflow on the bundled scan example (examples/scan).

Runs Snakemake with the built programs (DORNEL_BIN_DIR) and write_inputs,
then checks the chunks' tables and the summary against DORNELsnp_RV run by
hand on two sets' input folders (its report and results table), that the
planted sets (examples/scan/truth.tsv) come out on top by the permutation
p-value, that a re-run after a lost chunk redoes only that chunk, and that
the report page rendered by headless Chromium holds the plots and the
table.  Exits 77 (skipped) when snakemake or dornel-scan is not there.
"""

import gzip
import hashlib
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
EXAMPLE = ROOT / "examples" / "scan"

from dornel_workflow import ranking
from scan_fixtures import JOB_ENV

BIN = os.environ.get("DORNEL_BIN_DIR", str(ROOT / "build" / "bin"))
WORK_ROOT = os.environ.get("DORNEL_WORK_DIR")
if __name__ == "__main__":
    if shutil.which("snakemake") is None:
        print("skipped: snakemake is not installed (apt-get install snakemake)")
        sys.exit(77)
    if os.environ.get("DORNEL_HAS_PREP") == "0":
        print("skipped: dornel-scan was not built (htslib not found)")
        sys.exit(77)

STATE = {}


def snakemake(*args, cwd):
    return subprocess.run(["snakemake", "-s", str(ROOT / "workflow" / "Snakefile"), *args],
                          cwd=cwd, capture_output=True, text=True)


def setUpModule():
    base = pathlib.Path(WORK_ROOT) if WORK_ROOT else None
    if base:
        base.mkdir(parents=True, exist_ok=True)
    STATE["tmp"] = tempfile.TemporaryDirectory(dir=base, prefix="scan_example.")
    work = pathlib.Path(STATE["tmp"].name)
    config = (EXAMPLE / "config.yaml").read_text()
    config = config.replace("examples/scan/", f"{EXAMPLE}/").replace(
        "bin_dir: build/bin", f"bin_dir: {BIN}").replace("threads: 1", "threads: 2").replace(
        # A tenth of the example's permutations keeps the run short in the
        # sanitizer builds; the planted sets still reach the floor 1 / (B + 1).
        "permutations: 1000000", "permutations: 100000") + "write_inputs: true\n"
    (work / "config.yaml").write_text(config)
    proc = snakemake("--cores", "4", "--configfile", "config.yaml", cwd=work)
    STATE.update(work=work, run=proc, out=work / "scan_results")


def tearDownModule():
    STATE["tmp"].cleanup()


def set_seed(name):
    """A set's seed: the first 60 bits of SHA-256 of "SEED:NAME", the
    example's seed 20261224 (worked out here with hashlib)."""
    return int.from_bytes(hashlib.sha256(f"20261224:{name}".encode()).digest()[:8],
                          "big") >> 4


def input_folder(out, name):
    """The set's input folder that write_inputs made, in its chunk's folder."""
    found = list((out / "inputs").glob(f"chunk*/{name}"))
    assert len(found) == 1, found
    return found[0]


def chunk_rows(out, name):
    """The set's rows of the chunks' results tables, columns 2-13 (those of
    DORNELsnp_RV --results), as text lines."""
    lines = []
    for path in sorted((out / "chunks").glob("chunk*.results.tsv.gz")):
        for line in gzip.decompress(path.read_bytes()).decode().splitlines()[1:]:
            fields = line.split("\t")
            if fields[0] == name:
                lines.append("\t".join(fields[1:13]))
    return lines


def run_program(folder, name, permutations):
    """The report and results table of the program run by hand on a copy of
    the set's input, with the workflow's permutation settings and the set's
    own seed."""
    args = ["--results", "results.tsv", "--permutations", str(permutations),
            "--perm-stop", "10", "--seed", str(set_seed(name))]
    with tempfile.TemporaryDirectory() as d:
        for f in ("readin.par", "readin.ped"):
            shutil.copy(folder / f, d)
        report = subprocess.run([os.path.join(BIN, "DORNELsnp_RV"), *args], cwd=d, check=True,
                                capture_output=True, text=True).stdout
        return report, (pathlib.Path(d) / "results.tsv").read_text()


def table_rows(text):
    """{(SECTION, TERM, TEST): row} of a results table, split here by hand."""
    lines = [l.split("\t") for l in text.splitlines()]
    return {tuple(l[:3]): dict(zip(lines[0], l)) for l in lines[1:]}


def hand_summary(report, variants):
    """The summary fields of one report, worked out here directly from the
    report lines (not with the workflow's reader)."""
    ids = {}
    for line in variants.splitlines()[1:]:
        f = line.split("\t")
        ids[(f[0], f[1])] = f[2]
    lines = report.splitlines()
    cvs = [re.match(r"CV +(\d+)  with pvalue = +(\S+) , and  adjpvalue = +(\S+) $", l)
           for l in lines if l.startswith("CV ")]
    selected = [m.group(1) for m in cvs if float(m.group(3)) < 0.05]
    rows = [l.split(" , ") for l in lines if re.match(r"^ \d+ , ", l)]
    pos = [r[0].strip() for r in rows if float(r[4]) > 1.25 and float(r[5]) < 0]
    neg = [r[0].strip() for r in rows if float(r[4]) > 1.25 and float(r[5]) > 0]
    coefs = [re.findall(r"= +(\S+)", l) for l in lines if l.startswith("beta = ")]
    ncov = int(re.search(r"intercept, ?(\d+) COVs", report).group(1))
    burden = coefs[1 + ncov + len(selected):]
    out = {"cv_selected": ",".join(ids[("CV", i)] for i in selected) or ".",
           "rv_positive": ",".join(ids[("RV", i)] for i in pos) or ".",
           "rv_negative": ",".join(ids[("RV", i)] for i in neg) or "."}
    if pos:
        out.update(zip(("pos_beta", "pos_t", "pos_p"), burden.pop(0)))
    if neg:
        out.update(zip(("neg_beta", "neg_t", "neg_p"), burden.pop(0)))
    return out


class ScanExample(unittest.TestCase):
    def setUp(self):
        run = STATE["run"]
        self.assertEqual(run.returncode, 0, run.stderr[-3000:])
        self.out = STATE["out"]
        self.rows = ranking.read_summary(self.out / "summary.tsv")

    def test_layout(self):
        names = [l.split()[0] for l in (EXAMPLE / "sets.txt").read_text().splitlines()]
        self.assertEqual([r["set"] for r in self.rows], names)
        for f in ("plots/manhattan.png", "plots/qq.png", "plots/sets/GENE018.png"):
            self.assertEqual((self.out / f).read_bytes()[:4], b"\x89PNG", f)
        for f in ("readin.par", "readin.ped", "variants.tsv", "samples.tsv"):
            self.assertTrue((input_folder(self.out, "GENE001") / f).exists(), f)
        # No folder per set but those of write_inputs; one table of each kind
        # per chunk (25 and 26 sets on the two chromosomes, chunks of 10).
        self.assertFalse((self.out / "sets").exists())
        for kind in ("results.tsv.gz", "sets.tsv", "log"):
            self.assertEqual(len(list((self.out / "chunks").glob(f"chunk*.{kind}"))), 6, kind)

    def test_summary_agrees_with_the_program_run_by_hand(self):
        by_name = {r["set"]: r for r in self.rows}
        for name in ("GENE018", "GENE001"):      # a planted set and a null one
            with self.subTest(set=name):
                folder = input_folder(self.out, name)
                report, table = run_program(folder, name, 100000)
                # The chunk's rows are the program's table byte for byte.
                self.assertEqual(chunk_rows(self.out, name), table.splitlines()[1:])
                want = hand_summary(report, (folder / "variants.tsv").read_text())
                for column, value in want.items():
                    got = by_name[name][column]
                    if column.endswith(("_beta", "_t")):    # printed with 6 decimals
                        self.assertAlmostEqual(float(got), float(value), delta=5e-7)
                    elif column.endswith("_p"):             # printed with 14 decimals
                        self.assertAlmostEqual(float(got), float(value), delta=1e-14)
                    else:
                        self.assertEqual(got, value, column)
                rows = table_rows(table)
                perm = rows[("SET", "BURDEN", "BURDEN_F_PERM")]
                burden = rows[("SET", "BURDEN", "BURDEN_F")]
                self.assertEqual(
                    [by_name[name][c] for c in ("perm_p", "perm_log10p", "permutations",
                                                "exceedances", "burden_f", "burden_f_p")],
                    [perm["P"], perm["LOG10P"], perm["PERMUTATIONS"], perm["EXCEEDANCES"],
                     burden["STAT"], burden["P"]])
                par = (folder / "readin.par").read_text().split()
                got = [by_name[name][c] for c in ("nind", "ncov", "ncv", "nrv")]
                self.assertEqual(got, par)

    def test_planted_sets_come_out_on_top(self):
        truth = [l.split("\t") for l in (EXAMPLE / "truth.tsv").read_text().splitlines()[1:]]
        rv_sets = {s for s, kind in truth if kind.startswith("rv_")}
        cv_sets = {s for s, kind in truth if kind == "cv"}
        analysed = [r for r in self.rows if r["status"] == "ok"]
        # Ranked by the permutation p-value; the planted sets reach the floor
        # 1 / (B + 1) or close to it, the next set is far behind.
        by_perm = sorted(analysed, key=lambda r: float(r["perm_p"]))
        self.assertEqual({r["set"] for r in by_perm[:len(rv_sets)]}, rv_sets)
        self.assertLess(float(by_perm[len(rv_sets) - 1]["perm_p"]), 1e-3)
        self.assertGreater(float(by_perm[len(rv_sets)]["perm_p"]), 1e-3)
        by_cv = sorted((r for r in analysed if r["min_cv_adjp"] != "NA"),
                       key=lambda r: float(r["min_cv_adjp"]))
        self.assertEqual({r["set"] for r in by_cv[:len(cv_sets)]}, cv_sets)
        negative = [s for s, kind in truth if kind == "rv_negative"]
        for name in negative:
            row = next(r for r in self.rows if r["set"] == name)
            self.assertIn(row["final_model"], ("negative", "both"))

    def test_set_without_variants_is_recorded(self):
        row = next(r for r in self.rows if r["set"] == "NOVARIANTS")
        self.assertNotEqual(row["status"], "ok")
        self.assertEqual((row["final_model"], row["start"], row["pos_p"]), ("NA",) * 3)

    def test_rerun_redoes_only_what_is_missing(self):
        # An interruption while chunk 2 ran: its tables, its input folders
        # and everything after it are missing; the other chunks are there.
        work = STATE["work"]
        for f in ("chunks/chunk00002.sets.tsv", "chunks/chunk00002.results.tsv.gz",
                  "summary.tsv", "plots/manhattan.png"):
            (self.out / f).unlink()
        shutil.rmtree(self.out / "inputs" / "chunk00002")
        # The other chunks' tables, logs and input folders stay as they are.
        stamps = {p: p.stat().st_mtime_ns for p in [*(self.out / "chunks").glob("chunk*"),
                                                     *(self.out / "inputs").glob("chunk*/*")]
                  if "chunk00002" not in str(p)}
        self.assertGreater(len(stamps), 5 * 3)
        proc = snakemake("--cores", "4", "--configfile", "config.yaml", cwd=work)
        self.assertEqual(proc.returncode, 0, proc.stderr[-3000:])
        ran = re.findall(r"^(?:local)?rule (\w+):", proc.stdout + proc.stderr, re.M)
        self.assertEqual((ran.count("scan_chunk"), ran.count("summary")), (1, 1))
        self.assertIn("chunk=00002", proc.stdout + proc.stderr)
        self.assertTrue((self.out / "inputs" / "chunk00002").is_dir())
        changed = [p for p, t in stamps.items() if p.stat().st_mtime_ns != t]
        self.assertEqual(changed, [])
        self.assertEqual(ranking.read_summary(self.out / "summary.tsv"), self.rows)
        nothing = snakemake("-n", "--configfile", "config.yaml", cwd=work)
        self.assertIn("Nothing to be done", nothing.stdout + nothing.stderr)


class RegionsScan(unittest.TestCase):
    def test_bed_regions_give_the_set_list_results(self):
        # genes.bed holds each gene from one before its first record to its
        # last, so every set holds the same records as in the set list.
        self.assertEqual(STATE["run"].returncode, 0)
        work = STATE["work"]
        config = (work / "config.yaml").read_text().replace(
            f"set_list: {EXAMPLE}/sets.txt", f"regions: {EXAMPLE}/genes.bed").replace(
            "out: scan_results", "out: regions_results")
        (work / "regions.yaml").write_text(config)
        proc = snakemake("--cores", "4", "--configfile", "regions.yaml", cwd=work)
        self.assertEqual(proc.returncode, 0, proc.stderr[-3000:])
        rows = ranking.read_summary(work / "regions_results" / "summary.tsv")
        by_list = {r["set"]: r for r in ranking.read_summary(STATE["out"] / "summary.tsv")}
        bed = [l.split("\t") for l in (EXAMPLE / "genes.bed").read_text().splitlines()]
        self.assertEqual([r["set"] for r in rows], [b[3] for b in bed])
        for row, (chrom, start, end, name) in zip(rows, bed):
            with self.subTest(set=name):
                self.assertEqual((row["chrom"], row["start"], row["end"]), (chrom, start, end))
                other = by_list[name]
                self.assertEqual(int(other["start"]) - 1, int(start))
                for column in row:
                    if column not in ("start", "end"):
                        self.assertEqual(row[column], other[column], column)


class ReportPage(unittest.TestCase):
    def test_rendered_page_holds_the_plots_and_the_table(self):
        chromium = shutil.which("chromium") or shutil.which("chromium-browser")
        if chromium is None:
            self.skipTest("chromium is not installed (apt-get install chromium)")
        self.assertEqual(STATE["run"].returncode, 0)
        work = STATE["work"]
        proc = subprocess.run(
            [sys.executable, "-m", "dornel_workflow.offline_report", "-s",
             str(ROOT / "workflow" / "Snakefile"), "--configfile", "config.yaml",
             "--report", "report.html"], cwd=work, capture_output=True, text=True, env=JOB_ENV)
        self.assertEqual(proc.returncode, 0, proc.stderr[-3000:])
        flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync"]
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            flags.append("--no-sandbox")
        page = (work / "report.html").as_uri()
        with tempfile.TemporaryDirectory() as profile:
            dom = subprocess.run([chromium, *flags, f"--user-data-dir={profile}",
                                  "--dump-dom", page], capture_output=True, text=True,
                                 timeout=120).stdout
        with tempfile.TemporaryDirectory() as profile:
            shot = work / "report.png"
            subprocess.run([chromium, *flags, f"--user-data-dir={profile}",
                            f"--screenshot={shot}", "--window-size=1280,2000", page],
                           capture_output=True, timeout=120)
        # What the page's scripts rendered, without the scripts' own text.
        rendered = re.sub(r"<script[^>]*>.*?</script>", "", dom, flags=re.S)
        for plot in ("manhattan.png", "qq.png"):
            img = re.search(r'<img alt="' + re.escape(plot) + r'"[^>]*src="\s*data:image/png',
                            rendered)
            self.assertIsNotNone(img, f"{plot} is not on the rendered page")
        table = re.search(r'<table[^>]*class="top-sets[^"]*">(.*?)</table>', rendered, re.S)
        self.assertIsNotNone(table, "the table of the best sets is not on the page")
        # The example's configuration asks for every set in the table, in
        # the order of their smallest burden p-value.
        rows = ranking.read_summary(STATE["out"] / "summary.tsv")
        first_cells = re.findall(r"<tr><td>([^<]*)</td>", table.group(1))
        self.assertEqual(first_cells, [r["set"] for r in ranking.top_sets(rows, len(rows))])
        self.assertEqual(sorted(first_cells), sorted(r["set"] for r in rows))
        self.assertIn("Summary", rendered)     # the summary table's category
        self.assertTrue(shot.exists() and shot.stat().st_size > 10000)
        self.check_captions(rendered, (work / "report.html").read_text())
        self.check_layout(chromium, flags, work)
        if WORK_ROOT:
            shutil.copy(shot, pathlib.Path(WORK_ROOT) / "report.png")

    def check_captions(self, rendered, page):
        """The description and each result's caption give the scan's
        settings (the example's: trait, covariates age and sex, 51 sets,
        B of the configuration, R = 10, seed 20261224) and say which p-values are
        calibrated; the captions are in the page's data, as HTML."""
        import html
        b = re.search(r"^permutations: *(\d+)", (STATE["work"] / "config.yaml").read_text(),
                      re.M)
        settings = (f"up to B = {int(b.group(1)):,} permuted traits, stopped at R = 10 "
                    "exceedances, seed 20261224")
        text = html.unescape(re.sub(r"\s+", " ", re.sub(r"<[^>]+>", "", rendered)))
        for want in ("Gene scan of trait trait, covariates: age, sex; 51 sets",
                     "adjusted p < 0.05", "1.25 times the mean absolute change",
                     "Bonferroni, p = 0.05 / number of testable sets",
                     "suggestive, p = 1 / number of testable sets",
                     settings, "Not calibrated: the nominal burden p-values",
                     "QQ plot of the permutation p-values (calibrated) of the testable sets",
                     "Testable sets: 50 of the 50 analysed sets",
                     "Design warnings: 0 analysed sets have a singular design",
                     "The nominal burden p-values are not calibrated"):
            self.assertTrue(want in text, f"{want!r} is not in the page's description")
        self.assertNotIn("smallest burden p-values", text)
        captions = html.unescape(re.sub(r"\\n|\s+", " ", re.sub(r"<[^>]+>", "", page)))
        for want in ("Gene Manhattan plot of the scan of trait trait (covariates age, sex, "
                     "51 sets)", settings,
                     "QQ plot of the permutation p-values perm_p",
                     "50 testable sets are drawn (",
                     "0 analysed sets with fewer than 2 RVs are left out",
                     "are not calibrated: they come after the RV classes were chosen",
                     "RV scan of set GENE018 (trait trait, covariates age, sex)",
                     "The scan of trait trait (covariates age, sex), 51 sets: one row per set",
                     "neg_p and burden_f_p are not calibrated"):
            self.assertTrue(want in captions, f"{want!r} is not in the results' captions")

    def check_layout(self, chromium, flags, work):
        """At 1280 pixels, the page as a reader sees it: the table within
        the description's width (no sideways scrolling), the Manhattan plot
        across it, and no column kept for the rule graph, which cannot be
        drawn without network access.  A script added to a copy of the page
        measures the rendered boxes."""
        probe = """<script>
        window.addEventListener("load", function () { setTimeout(function () {
          var out = {width: window.innerWidth}, t = document.querySelector("table.top-sets");
          var box = t.parentElement, g = document.getElementById("rulegraph");
          out.table = [t.getBoundingClientRect().right, box.scrollWidth, box.clientWidth,
                       box.getBoundingClientRect().left];
          document.querySelectorAll("figure.scan-plot img").forEach(function (img) {
            out[img.alt] = img.getBoundingClientRect().width; });
          out.rulegraph = g ? g.getBoundingClientRect().width : 0;
          document.body.setAttribute("data-layout", JSON.stringify(out));
        }, 500); });
        </script></body>"""
        page = (work / "report.html").read_text()
        (work / "probe.html").write_text(page.replace("</body>", probe, 1))
        with tempfile.TemporaryDirectory() as profile:
            dom = subprocess.run([chromium, *flags, f"--user-data-dir={profile}",
                                  "--window-size=1280,2000", "--virtual-time-budget=10000",
                                  "--dump-dom", (work / "probe.html").as_uri()],
                                 capture_output=True, text=True, timeout=120).stdout
        found = re.search(r'data-layout="([^"]*)"', dom)
        self.assertIsNotNone(found, "the layout probe did not run")
        import html
        import json
        layout = json.loads(html.unescape(found.group(1)))
        right, scroll, client, left = layout["table"]
        self.assertLessEqual(scroll, client, layout)          # nothing to scroll sideways
        self.assertLessEqual(right, layout["width"], layout)
        self.assertEqual(layout["rulegraph"], 0, layout)
        self.assertGreaterEqual(layout["manhattan.png"], 0.9 * client, layout)
        self.assertGreaterEqual(client, 0.7 * (layout["width"] - left), layout)
        self.assertGreater(layout["qq.png"], 400, layout)


if __name__ == "__main__":
    unittest.main()
