"""Tests of the workflow's analysis, summary and plot steps on small fixtures.

The set folders are made from the command-line cases (tests/cli/cases): their
inputs, run by the real program (DORNEL_PROGRAM), and hand-written variant
tables.  The expected summary values were read by hand off the cases' stored
reports (expected.out) and the refusal message off expected.err.
"""

import math
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
SCRIPTS = ROOT / "workflow" / "scripts"
CASES = ROOT / "tests" / "cli" / "cases"
sys.path.insert(0, str(SCRIPTS))
import plots  # noqa: E402
import summarize  # noqa: E402

PROGRAM = os.environ.get("DORNEL_PROGRAM")
VARIANTS_HEADER = "KIND\tINDEX\tID\tCHROM\tPOS\tREF\tALT\tCOUNTED\tMAF\tCARRIERS\tMISSING\tREASON\n"


def variants_table(prefix, ncv, nrv, first_pos):
    """CVs and RVs named PREFIX_cvN / PREFIX_rvN at first_pos, first_pos + 10,
    ..., and one excluded variant after them."""
    rows, pos = [VARIANTS_HEADER], first_pos
    for kind, count in (("CV", ncv), ("RV", nrv)):
        for i in range(1, count + 1):
            rows.append(f"{kind}\t{i}\t{prefix}_{kind.lower()}{i}\t7\t{pos}\tA\tG\tG\t0.1\t5\t0\t.\n")
            pos += 10
    rows.append(f"excluded\t.\t{prefix}_x\t7\t{pos}\tA\tG\tG\t0\t0\t0\tmonomorphic\n")
    return "".join(rows)


def make_scan(work):
    """A prepared scan of five sets: two the program analyses, one it
    refuses, one that prep marked as too small, one without variants."""
    sets = work / "sets"
    sets.mkdir()
    for name, case, ncv, nrv, pos in (("BOTH", "final_both", 2, 6, 5000),
                                      ("NEG", "final_negative_only", 2, 5, 900),
                                      ("REFUSED", "error_ped_short", 0, 1, 100),
                                      ("FEW", "final_both", 2, 6, 300)):
        folder = sets / name
        folder.mkdir()
        for f in ("readin.par", "readin.ped"):
            shutil.copy(CASES / case / f, folder)
        (folder / "variants.tsv").write_text(variants_table(name, ncv, nrv, pos))
    # sets.tsv in another order than the set list.
    (sets / "sets.tsv").write_text(
        "SET\tNIND\tNCOV\tNCV\tNRV\tSTATUS\n"
        "BOTH\t80\t2\t2\t6\tok\n"
        "REFUSED\t6\t1\t0\t1\tok\n"
        "FEW\t80\t2\t2\t6\ttoo few individuals for 12 covariates and CVs\n"
        "EMPTY\t80\t2\t0\t0\tno variants\n"
        "NEG\t80\t2\t2\t5\tok\n")
    (work / "sets.txt").write_text(
        "NEG 7 900 a,b\nEMPTY 7 1 c\nBOTH 7 5000 d\nFEW 7 300 e\nREFUSED 7 100 f\n")
    (work / "sets.bed").write_text(
        "7\t800\t2000\tNEG\n7\t0\t10\tEMPTY\n7\t4999\t6000\tBOTH\n7\t299\t400\tFEW\n"
        "7\t99\t200\tREFUSED\n")
    return sets


def run_chunks(work, sets, size=2, program=None):
    outs = []
    for chunk in range(3):
        out = work / f"chunk{chunk}.tsv"
        proc = subprocess.run(
            [sys.executable, SCRIPTS / "run_sets.py", "--sets-tsv", sets / "sets.tsv",
             "--sets-dir", sets, "--chunk", str(chunk), "--chunk-size", str(size),
             "--program", program or PROGRAM, "--out", out],
            capture_output=True, text=True)
        if proc.returncode != 0:
            return proc, outs
        outs.append(out)
    return None, outs


def summary(work, sets, runs, mode="--set-list", set_file="sets.txt"):
    out = work / "summary.tsv"
    proc = subprocess.run(
        [sys.executable, SCRIPTS / "summarize.py", mode, work / set_file,
         "--sets-tsv", sets / "sets.tsv", "--sets-dir", sets, "--runs", *runs, "--out", out],
        capture_output=True, text=True)
    return proc, out


@unittest.skipUnless(PROGRAM, "DORNEL_PROGRAM is not set")
class ScanSteps(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.work = pathlib.Path(self.tmp.name)
        self.sets = make_scan(self.work)

    def tearDown(self):
        self.tmp.cleanup()

    def test_summary_of_every_kind_of_set(self):
        failed, runs = run_chunks(self.work, self.sets)
        self.assertIsNone(failed, failed and failed.stderr)
        proc, out = summary(self.work, self.sets, runs)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        rows = plots.read_summary(out)
        self.assertEqual(out.read_text().split("\n")[0].split("\t"), summarize.COLUMNS)
        self.assertEqual([r["set"] for r in rows], ["NEG", "EMPTY", "BOTH", "FEW", "REFUSED"])
        refusal = (CASES / "error_ped_short" / "expected.err").read_text().strip()
        want = {
            # final_both: CV 2 selected, RV 1 positive, RV 4 negative.
            "BOTH": dict(chrom="7", start="5000", end="5080", nind="80", ncov="2", ncv="2",
                         nrv="6", cv_selected="BOTH_cv2", rv_positive="BOTH_rv1",
                         rv_negative="BOTH_rv4", final_model="both", pos_beta="3.117408",
                         pos_t="6.526871", pos_p="0.00000000739255", neg_beta="-2.213355",
                         neg_t="-4.185777", neg_p="0.00007738953980",
                         min_cv_adjp="0.02893231444918", status="ok"),
            # final_negative_only: CV 1 selected, RV 3 negative.
            "NEG": dict(start="900", end="970", cv_selected="NEG_cv1", rv_positive=".",
                        rv_negative="NEG_rv3", final_model="negative", pos_beta="NA",
                        pos_t="NA", pos_p="NA", neg_beta="-2.963245", neg_t="-4.330575",
                        neg_p="0.00004543341168", min_cv_adjp="0.00022451765615",
                        status="ok"),
            "REFUSED": dict(nind="6", cv_selected="NA", final_model="NA", pos_p="NA",
                            status=refusal),
            "FEW": dict(start="300", end="380", final_model="NA", min_cv_adjp="NA",
                        status="too few individuals for 12 covariates and CVs"),
            "EMPTY": dict(start="NA", end="NA", ncv="0", cv_selected="NA",
                          status="no variants"),
        }
        for row in rows:
            with self.subTest(set=row["set"]):
                for column, value in want[row["set"]].items():
                    self.assertEqual(row[column], value, column)
        # Sets prep marked as not analysable are not run; a refused set
        # leaves no report behind.
        self.assertFalse((self.sets / "FEW" / "report.txt").exists())
        self.assertFalse((self.sets / "REFUSED" / "report.txt").exists())
        self.assertEqual((self.sets / "BOTH" / "report.txt").read_text(),
                         (CASES / "final_both" / "expected.out").read_text())

    def test_regions_give_the_bed_coordinates(self):
        _, runs = run_chunks(self.work, self.sets)
        proc, out = summary(self.work, self.sets, runs, "--regions", "sets.bed")
        self.assertEqual(proc.returncode, 0, proc.stderr)
        got = {r["set"]: (r["start"], r["end"]) for r in plots.read_summary(out)}
        self.assertEqual(got, {"NEG": ("800", "2000"), "EMPTY": ("0", "10"),
                               "BOTH": ("4999", "6000"), "FEW": ("299", "400"),
                               "REFUSED": ("99", "200")})

    def test_restart_reruns_only_stale_reports(self):
        _, runs = run_chunks(self.work, self.sets)
        report = self.sets / "BOTH" / "report.txt"
        other = self.sets / "NEG" / "report.txt"
        past = time.time() - 1000
        for f in (report, other):
            os.utime(f, (past, past))
        for f in ("readin.par", "readin.ped"):
            os.utime(self.sets / "BOTH" / f, (past - 10, past - 10))
            os.utime(self.sets / "NEG" / f, (past - 10, past - 10))
        os.utime(self.sets / "NEG" / "readin.ped")       # NEG's input is newer now
        run_chunks(self.work, self.sets)
        self.assertEqual(os.path.getmtime(report), past)      # kept
        self.assertGreater(os.path.getmtime(other), past)     # made again
        self.assertEqual(other.read_text(),
                         (CASES / "final_negative_only" / "expected.out").read_text())

    def test_missing_input_is_the_programs_refusal(self):
        (self.sets / "BOTH" / "readin.ped").unlink()
        failed, runs = run_chunks(self.work, self.sets)
        self.assertIsNone(failed, failed and failed.stderr)
        _, out = summary(self.work, self.sets, runs)
        row = next(r for r in plots.read_summary(out) if r["set"] == "BOTH")
        want = (CASES / "error_missing_ped" / "expected.err").read_text().strip()
        self.assertEqual((row["status"], row["final_model"]), (want, "NA"))

    def test_failures_stop_the_step_with_the_file_named(self):
        failed, _ = run_chunks(self.work, self.sets, program=str(self.work / "no-such-program"))
        self.assertNotEqual(failed.returncode, 0)
        self.assertIn("no-such-program", failed.stderr)
        self.assertIn("bin_dir", failed.stderr)

        _, runs = run_chunks(self.work, self.sets)
        report = self.sets / "NEG" / "report.txt"
        cases = {
            "damaged report": (lambda: report.write_text(report.read_text() + "junk\n"),
                               "NEG/report.txt"),
            "report of another set": (
                lambda: shutil.copy(CASES / "realistic_500" / "expected.out", report),
                "sets.tsv has 2, 2 and 5"),
            "missing chunk table": (lambda: runs.pop(), "no run recorded it"),
        }
        for what, (damage, message) in cases.items():
            with self.subTest(what):
                saved = report.read_text(), list(runs)
                damage()
                proc, _ = summary(self.work, self.sets, runs)
                self.assertNotEqual(proc.returncode, 0)
                self.assertIn(message, proc.stderr)
                report.write_text(saved[0])
                runs[:] = saved[1]

    def test_plots_of_the_scan_and_of_sets(self):
        _, runs = run_chunks(self.work, self.sets)
        _, out = summary(self.work, self.sets, runs)
        targets = [self.work / n for n in ("m.png", "q.png", "both.png", "empty.png")]
        commands = [["scan", out, targets[0], targets[1]],
                    ["set", self.sets / "BOTH", "BOTH", targets[2]],
                    ["set", self.sets / "EMPTY", "EMPTY", targets[3]]]
        for args in commands:
            proc = subprocess.run([sys.executable, SCRIPTS / "plots.py", *args],
                                  capture_output=True, text=True)
            self.assertEqual(proc.returncode, 0, proc.stderr)
        for t in targets:
            self.assertEqual(t.read_bytes()[:8], b"\x89PNG\r\n\x1a\n", t)


class PlotArithmetic(unittest.TestCase):
    def test_set_pvalue(self):
        cases = [  # pos_p, neg_p -> smallest, with 0 raised to the printing floor
            ("0.00310000000000", "NA", 0.0031),
            ("NA", "0.20000000000000", 0.2),
            ("0.04000000000000", "0.00020000000000", 0.0002),
            ("0.00000000000000", "0.50000000000000", 5e-15),
            ("nan", "NA", None),
            ("NA", "NA", None),
        ]
        for pos, neg, want in cases:
            with self.subTest(pos=pos, neg=neg):
                self.assertEqual(plots.set_pvalue({"pos_p": pos, "neg_p": neg}), want)

    def test_inflation_factor(self):
        # Chi-square(1) upper quantiles from tables: 3.841458820694124 at
        # p = 0.05, 0.454936423119572 (the median) at p = 0.5, 6.634896601021214
        # at p = 0.01.  The median of {0.5} gives 1; of {0.05} the 0.05 quantile
        # over the median; of an even count the mean of the middle two.
        cases = [([0.5], 1.0), ([0.05], 3.841458820694124 / 0.454936423119572),
                 ([0.9, 0.5, 0.05], 1.0),
                 ([0.05, 0.01], (3.841458820694124 + 6.634896601021214) / 2
                  / 0.454936423119572)]
        for pvalues, want in cases:
            with self.subTest(pvalues=pvalues):
                self.assertTrue(math.isclose(plots.inflation_factor(pvalues), want,
                                             rel_tol=1e-9))

    def test_top_sets_order(self):
        rows = [dict(set="a", pos_p="0.01000000000000", neg_p="NA", min_cv_adjp="0.5"),
                dict(set="b", pos_p="NA", neg_p="NA", min_cv_adjp="0.00100000000000"),
                dict(set="c", pos_p="NA", neg_p="0.00001000000000", min_cv_adjp="NA"),
                dict(set="d", pos_p="NA", neg_p="NA", min_cv_adjp="NA"),
                dict(set="e", pos_p="NA", neg_p="NA", min_cv_adjp="0.2")]
        self.assertEqual([r["set"] for r in plots.top_sets(rows, 4)], ["c", "a", "b", "e"])


if __name__ == "__main__":
    unittest.main()
