"""Tests of the workflow's analysis, summary and plot steps on small fixtures.

The set folders are made from the command-line cases (tests/cli/cases): their
inputs, run by the real program (DORNEL_PROGRAM), and hand-written variant
tables.  The expected summary values were read by hand off the cases' stored
reports (expected.out) and the refusal message off expected.err.
"""

import hashlib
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
import run_sets  # noqa: E402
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


def write_manifest(folder):
    """inputs.sha256 as dornel-prep writes it: sizes as comments, then the
    sums in sha256sum's format."""
    lines = []
    for f in ("readin.par", "readin.ped"):
        lines.insert(0, f"# size {(folder / f).stat().st_size} {f}\n")
        lines.append(f"{hashlib.sha256((folder / f).read_bytes()).hexdigest()}  {f}\n")
    (folder / "inputs.sha256").write_text("".join(lines))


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
        write_manifest(folder)
        (folder / "variants.tsv").write_text(variants_table(name, ncv, nrv, pos))
    # sets.tsv in another order than the set list.
    (sets / "sets.tsv").write_text(
        "SET\tNIND\tNCOV\tNCV\tNRV\tSTATUS\tNOT_FOUND\n"
        "BOTH\t80\t2\t2\t6\tok\t0\n"
        "REFUSED\t6\t1\t0\t1\tok\t0\n"
        "FEW\t80\t2\t2\t6\ttoo few individuals for 12 covariates and CVs\t0\n"
        "EMPTY\t80\t2\t0\t0\tno variants\t0\n"
        "NEG\t80\t2\t2\t5\tok\t0\n")
    (work / "sets.txt").write_text(
        "NEG 7 900 a,b\nEMPTY 7 1 c\nBOTH 7 5000 d\nFEW 7 300 e\nREFUSED 7 100 f\n")
    (work / "sets.bed").write_text(
        "7\t800\t2000\tNEG\n7\t0\t10\tEMPTY\n7\t4999\t6000\tBOTH\n7\t299\t400\tFEW\n"
        "7\t99\t200\tREFUSED\n")
    return sets


def run_chunks(work, sets, size=2, program=None, permutations=200, perm_stop=10, seed=1):
    outs = []
    for chunk in range(math.ceil(5 / size)):
        out = work / f"chunk{chunk}.tsv"
        proc = subprocess.run(
            [sys.executable, SCRIPTS / "run_sets.py", "--sets-tsv", sets / "sets.tsv",
             "--sets-dir", sets, "--chunk", str(chunk), "--chunk-size", str(size),
             "--program", program or PROGRAM, "--permutations", str(permutations),
             "--perm-stop", str(perm_stop), "--seed", str(seed), "--out", out],
            capture_output=True, text=True)
        if proc.returncode != 0:
            return proc, outs
        outs.append(out)
    return None, outs


def summary(work, sets, runs, mode="--set-list", set_file="sets.txt", *extra):
    out = work / "summary.tsv"
    proc = subprocess.run(
        [sys.executable, SCRIPTS / "summarize.py", mode, work / set_file,
         "--sets-tsv", sets / "sets.tsv", "--sets-dir", sets, "--runs", *runs, "--out", out,
         *extra], capture_output=True, text=True)
    return proc, out


# The summary values of the command-line cases, read by hand off their stored
# reports (expected.out; numbers as the report prints them).
REPORTED = {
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
                    status=(CASES / "error_ped_short" / "expected.err").read_text().strip()),
    "FEW": dict(start="300", end="380", final_model="NA", min_cv_adjp="NA",
                status="too few individuals for 12 covariates and CVs"),
    "EMPTY": dict(start="NA", end="NA", ncv="0", cv_selected="NA",
                  status="no variants"),
}
# Printed with 6 decimals (beta, t) or 14 (p): the table's full values lie
# within half a unit of the last printed digit for beta and t, within one for
# the final model's p.  The report's CV p-values come from the program's
# older chi-square routine, which agrees with the table's (R's math library)
# to about 1e-5 relative: that column is compared relatively.
PRINTED_STEP = {"pos_beta": 5e-7, "pos_t": 5e-7, "neg_beta": 5e-7, "neg_t": 5e-7,
                "pos_p": 1e-14, "neg_p": 1e-14}
RELATIVE = {"min_cv_adjp": 1e-5}
NEW_COLUMNS = ["pos_se", "neg_se", "burden_f", "burden_f_p", "perm_p", "perm_log10p",
               "permutations", "exceedances"]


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
        self.assertEqual(summarize.COLUMNS[-9:], NEW_COLUMNS + ["status"])
        self.assertEqual([r["set"] for r in rows], ["NEG", "EMPTY", "BOTH", "FEW", "REFUSED"])
        for row in rows:
            with self.subTest(set=row["set"]):
                for column, value in REPORTED[row["set"]].items():
                    if column in PRINTED_STEP and value != "NA":
                        self.assertAlmostEqual(float(row[column]), float(value),
                                               delta=PRINTED_STEP[column], msg=column)
                    elif column in RELATIVE and value != "NA":
                        self.assertTrue(math.isclose(float(row[column]), float(value),
                                                     rel_tol=RELATIVE[column]), column)
                    else:
                        self.assertEqual(row[column], value, column)
                if row["status"] != "ok":
                    self.assertEqual({row[c] for c in NEW_COLUMNS}, {"NA"})
        by = {r["set"]: r for r in rows}
        for name in ("BOTH", "NEG"):
            row = by[name]
            with self.subTest(set=name):
                # se = beta / t, from the printed beta and t (6 decimals).
                for side in ("pos", "neg"):
                    if row[f"{side}_beta"] != "NA":
                        se = float(REPORTED[name][f"{side}_beta"]) / float(
                            REPORTED[name][f"{side}_t"])
                        self.assertTrue(math.isclose(float(row[f"{side}_se"]), se,
                                                     rel_tol=1e-6))
                # The permutation p: R / b once perm_stop (10) exceedances are
                # reached, else (s + 1) / (B + 1) after all B = 200.
                b, e = int(row["permutations"]), int(row["exceedances"])
                p = float(row["perm_p"])
                self.assertTrue(1 <= b <= 200)
                self.assertAlmostEqual(p, 10 / b if e == 10 else (e + 1) / 201, delta=1e-15)
                self.assertTrue(e == 10 or b == 200)
                self.assertAlmostEqual(float(row["perm_log10p"]), -math.log10(p), delta=1e-12)
        # With one burden term the joint F is t squared and has t's p-value.
        neg = by["NEG"]
        self.assertTrue(math.isclose(float(neg["burden_f"]), float(neg["neg_t"]) ** 2,
                                     rel_tol=1e-12))
        self.assertTrue(math.isclose(float(neg["burden_f_p"]), float(neg["neg_p"]),
                                     rel_tol=1e-9))
        # Sets prep marked as not analysable are not run; a refused set
        # leaves no report or table behind.
        for name in ("FEW", "REFUSED"):
            for f in ("report.txt", "results.tsv", "run.args"):
                self.assertFalse((self.sets / name / f).exists(), (name, f))
        self.assertEqual((self.sets / "BOTH" / "report.txt").read_text(),
                         (CASES / "final_both" / "expected.out").read_text())
        # Nothing is left under a temporary name.
        self.assertEqual([p for p in self.work.rglob("*") if "partial" in p.name], [])

    def test_set_without_a_class(self):
        # final_no_class: CV 1 selected, no RV classed (its report).  Without a burden term F is 0 in the data
        # and in every permutation, so the first perm_stop (10) permutations
        # all reach it: p = 10 / 10 = 1.
        folder = self.sets / "NONE"
        folder.mkdir()
        for f in ("readin.par", "readin.ped"):
            shutil.copy(CASES / "final_no_class" / f, folder)
        write_manifest(folder)
        (folder / "variants.tsv").write_text(variants_table("NONE", 2, 3, 100))
        (self.sets / "sets.tsv").write_text("SET\tNIND\tNCOV\tNCV\tNRV\tSTATUS\tNOT_FOUND\n"
                                            "NONE\t60\t2\t2\t3\tok\t0\n")
        (self.work / "sets.txt").write_text("NONE 7 100 a\n")
        failed, runs = run_chunks(self.work, self.sets, size=5)
        self.assertIsNone(failed, failed and failed.stderr)
        proc, out = summary(self.work, self.sets, runs)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        (row,) = plots.read_summary(out)
        want = dict(cv_selected="NONE_cv1", rv_positive=".", rv_negative=".",
                    final_model="none", pos_beta="NA", pos_se="NA", neg_p="NA",
                    burden_f="0", burden_f_p="1", perm_p="1", perm_log10p="0",
                    permutations="10", exceedances="10", status="ok")
        self.assertEqual({c: row[c] for c in want}, want)
        # The adjusted p of CV 1 in closed form from its chi-square (1 df):
        # 2 erfc(sqrt(x / 2)) for the 2 CVs (the report prints 0.00000377385046,
        # from the program's older routine, 7e-5 off).
        lines = [l.split("\t") for l in (folder / "results.tsv").read_text().splitlines()]
        x = float(next(l[5] for l in lines if l[:3] == ["CV_SCREEN", "CV1", "LRT"]))
        self.assertTrue(math.isclose(float(row["min_cv_adjp"]), 2 * math.erfc(math.sqrt(x / 2)),
                                     rel_tol=1e-12))

    def test_summary_from_old_reports(self):
        # --from-reports takes the numbers as the reports print them; the
        # columns only the table holds are NA.
        _, runs = run_chunks(self.work, self.sets)
        for name in ("BOTH", "NEG"):
            (self.sets / name / "results.tsv").unlink()
        proc, out = summary(self.work, self.sets, runs, "--set-list", "sets.txt",
                            "--from-reports")
        self.assertEqual(proc.returncode, 0, proc.stderr)
        for row in plots.read_summary(out):
            with self.subTest(set=row["set"]):
                for column, value in REPORTED[row["set"]].items():
                    self.assertEqual(row[column], value, column)
                self.assertEqual({row[c] for c in NEW_COLUMNS}, {"NA"})

    def test_each_set_has_its_own_seed(self):
        # A set's permutations depend on the seed and its name, not on the
        # chunk it is in; another seed gives other permutations.
        tables = {}
        for size, seed in ((2, 1), (5, 1), (2, 2)):
            for name in ("BOTH", "NEG"):
                for f in ("results.tsv", "run.args"):
                    (self.sets / name / f).unlink(missing_ok=True)
            failed, _ = run_chunks(self.work, self.sets, size=size, seed=seed,
                                   permutations=5000, perm_stop=1000)
            self.assertIsNone(failed, failed and failed.stderr)
            tables[size, seed] = [(self.sets / n / "results.tsv").read_text()
                                  for n in ("BOTH", "NEG")]
        self.assertEqual(tables[2, 1], tables[5, 1])
        self.assertNotEqual(tables[2, 1][1], tables[2, 2][1])
        self.assertNotEqual(run_sets.set_seed(1, "BOTH"), run_sets.set_seed(1, "NEG"))

    def test_two_jobs_on_one_chunk(self):
        # A restarted job beside a leftover one: both finish, neither
        # disturbs the other's files.
        procs = [subprocess.Popen(
            [sys.executable, SCRIPTS / "run_sets.py", "--sets-tsv", self.sets / "sets.tsv",
             "--sets-dir", self.sets, "--chunk", "0", "--chunk-size", "5", "--program",
             PROGRAM, "--permutations", "20000", "--perm-stop", "100000", "--out",
             self.work / "chunk.tsv"], stderr=subprocess.PIPE, text=True) for _ in range(2)]
        for proc in procs:
            _, err = proc.communicate(timeout=300)
            self.assertEqual(proc.returncode, 0, err)
        _, out = summary(self.work, self.sets, [self.work / "chunk.tsv"])
        rows = {r["set"]: r for r in plots.read_summary(out)}
        self.assertEqual((rows["BOTH"]["status"], rows["BOTH"]["permutations"]), ("ok", "20000"))
        self.assertEqual([p for p in self.work.rglob("*") if "partial" in p.name], [])

    def test_regions_give_the_bed_coordinates(self):
        _, runs = run_chunks(self.work, self.sets)
        proc, out = summary(self.work, self.sets, runs, "--regions", "sets.bed")
        self.assertEqual(proc.returncode, 0, proc.stderr)
        got = {r["set"]: (r["start"], r["end"]) for r in plots.read_summary(out)}
        self.assertEqual(got, {"NEG": ("800", "2000"), "EMPTY": ("0", "10"),
                               "BOTH": ("4999", "6000"), "FEW": ("299", "400"),
                               "REFUSED": ("99", "200")})

    def test_restart_reruns_only_stale_sets(self):
        _, runs = run_chunks(self.work, self.sets)
        outputs = {n: [self.sets / n / f for f in ("report.txt", "results.tsv")]
                   for n in ("BOTH", "NEG")}
        past = time.time() - 1000
        for name, files in outputs.items():
            for f in files:
                os.utime(f, (past, past))
            for f in ("readin.par", "readin.ped"):
                os.utime(self.sets / name / f, (past - 10, past - 10))
        os.utime(self.sets / "NEG" / "readin.ped")       # NEG's input is newer now
        run_chunks(self.work, self.sets)
        self.assertEqual([os.path.getmtime(f) for f in outputs["BOTH"]], [past, past])  # kept
        for f in outputs["NEG"]:
            self.assertGreater(os.path.getmtime(f), past)     # made again
        self.assertEqual(outputs["NEG"][0].read_text(),
                         (CASES / "final_negative_only" / "expected.out").read_text())
        # Other permutation settings make every analysed set again; a set
        # whose table was lost is made again.
        (self.sets / "NEG" / "results.tsv").unlink()
        run_chunks(self.work, self.sets, perm_stop=11)
        for name, files in outputs.items():
            self.assertGreater(os.path.getmtime(files[1]), past, name)
            self.assertIn("--perm-stop\n11\n", (self.sets / name / "run.args").read_text())

    def test_input_that_is_not_preps_is_refused(self):
        # A lost readin.ped, or one of another set, is refused with the file
        # named before the program runs; the set's old results go, the
        # other sets are analysed.
        failed, runs = run_chunks(self.work, self.sets)
        self.assertIsNone(failed, failed and failed.stderr)
        cases = {
            "lost readin.ped": (lambda: (self.sets / "BOTH" / "readin.ped").unlink(),
                                "BOTH/readin.ped: cannot read"),
            "readin.ped of another set": (
                lambda: shutil.copy(CASES / "final_negative_only" / "readin.ped",
                                    self.sets / "BOTH"),
                "BOTH/readin.ped: 2710 bytes, but inputs.sha256 says 2869"),
            "lost manifest": (lambda: (self.sets / "BOTH" / "inputs.sha256").unlink(),
                              "BOTH/inputs.sha256: cannot read the manifest"),
        }
        for what, (damage, message) in cases.items():
            with self.subTest(what):
                shutil.copy(CASES / "final_both" / "readin.ped", self.sets / "BOTH")
                write_manifest(self.sets / "BOTH")
                failed, runs = run_chunks(self.work, self.sets)
                self.assertIsNone(failed, failed and failed.stderr)
                damage()
                failed, runs = run_chunks(self.work, self.sets)
                self.assertIsNone(failed, failed and failed.stderr)
                _, out = summary(self.work, self.sets, runs)
                rows = {r["set"]: r for r in plots.read_summary(out)}
                self.assertIn(message, rows["BOTH"]["status"])
                self.assertEqual((rows["BOTH"]["final_model"], rows["NEG"]["status"]),
                                 ("NA", "ok"))
                self.assertFalse((self.sets / "BOTH" / "results.tsv").exists())

    def test_failures_stop_the_step_with_the_file_named(self):
        failed, _ = run_chunks(self.work, self.sets, program=str(self.work / "no-such-program"))
        self.assertNotEqual(failed.returncode, 0)
        self.assertIn("no-such-program", failed.stderr)
        self.assertIn("bin_dir", failed.stderr)

        _, runs = run_chunks(self.work, self.sets)
        report = self.sets / "NEG" / "report.txt"
        table = self.sets / "NEG" / "results.tsv"
        both_table = (self.sets / "BOTH" / "results.tsv").read_text()
        lines = table.read_text().splitlines(keepends=True)
        cases = {
            "damaged table": (table, lambda: table.write_text(table.read_text() + "junk\n"),
                              f"NEG/results.tsv: line {len(lines) + 1}: expected 12"),
            "short table row": (table, lambda: table.write_text("".join(lines[:2]) + "SET\tX\n"),
                                f"NEG/results.tsv: line 3: expected 12"),
            "table of another set": (table, lambda: table.write_text(both_table),
                                     "sets.tsv has 2, 2 and 5"),
            "table without permutations": (
                table, lambda: table.write_text("".join(lines[:-1])),
                "expected one SET BURDEN_F_PERM row, found 0"),
            "no table": (table, table.unlink, "NEG/results.tsv"),
            "missing chunk table": (table, runs.pop, "no run recorded it"),
            "damaged report (old reports)": (
                report, lambda: report.write_text(report.read_text() + "junk\n"),
                "NEG/report.txt"),
            "report of another set (old reports)": (
                report, lambda: shutil.copy(CASES / "realistic_500" / "expected.out", report),
                "sets.tsv has 2, 2 and 5"),
        }
        for what, (damaged, damage, message) in cases.items():
            with self.subTest(what):
                saved = damaged.read_text(), list(runs)
                damage()
                extra = ["--from-reports"] if "old reports" in what else []
                proc, out = summary(self.work, self.sets, runs, "--set-list", "sets.txt",
                                    *extra)
                self.assertNotEqual(proc.returncode, 0)
                self.assertIn(message, proc.stderr)
                self.assertFalse(out.exists())         # no half-written summary
                damaged.write_text(saved[0])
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
