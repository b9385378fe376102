"""Tests of the job summary (dornel_workflow.summarize) on a prepared scan
made from the command-line cases and run by the real program
(scan_fixtures).  The expected summary values were read by hand off the
cases' stored reports (expected.out) and the refusal message off
expected.err."""

import math
import pathlib
import shutil
import tempfile
import unittest

from dornel_workflow import ranking, summarize
from scan_fixtures import (CASES, PROGRAM, add_set, make_scan, run_chunks, summary, variants_table,
                           write_manifest)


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
class Summary(unittest.TestCase):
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
        rows = ranking.read_summary(out)
        self.assertEqual(out.read_text().split("\n")[0].split("\t"), summarize.COLUMNS)
        self.assertEqual(summarize.COLUMNS[-11:], NEW_COLUMNS + ["status", "testable", "warnings"])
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
        (row,) = ranking.read_summary(out)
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
        for row in ranking.read_summary(out):
            with self.subTest(set=row["set"]):
                for column, value in REPORTED[row["set"]].items():
                    self.assertEqual(row[column], value, column)
                self.assertEqual({row[c] for c in NEW_COLUMNS}, {"NA"})

    def test_regions_give_the_bed_coordinates(self):
        _, runs = run_chunks(self.work, self.sets)
        proc, out = summary(self.work, self.sets, runs, "--regions", "sets.bed")
        self.assertEqual(proc.returncode, 0, proc.stderr)
        got = {r["set"]: (r["start"], r["end"]) for r in ranking.read_summary(out)}
        self.assertEqual(got, {"NEG": ("800", "2000"), "EMPTY": ("0", "10"),
                               "BOTH": ("4999", "6000"), "FEW": ("299", "400"),
                               "REFUSED": ("99", "200")})

    def test_testable_sets_and_design_warnings(self):
        # ONE has one RV (nrv1): no RV class is possible, the set is
        # untestable.  TWINS is final_both with CV 2 made a copy of CV 1: the
        # program warns that the CV screening's design is singular, and the
        # warning reaches the summary, also when a rerun keeps the set.
        # NORV has no RV at all (nrv0).  BOTH is testable, without warnings.
        sets = self.work / "sets2"
        sets.mkdir()
        add_set(sets, "BOTH", "final_both", 2, 6, 5000)
        add_set(sets, "ONE", "nrv1", 1, 1, 100)
        add_set(sets, "NORV", "nrv0", 2, 0, 300)
        add_set(sets, "TWINS", "final_both", 2, 6, 700)
        ped = [line.split() for line in (sets / "TWINS" / "readin.ped").read_text().splitlines()]
        for fields in ped:          # columns: 0, 2 covariates, trait, CV1, CV2, RVs
            fields[5] = fields[4]
        (sets / "TWINS" / "readin.ped").write_text("".join(" ".join(f) + "\n" for f in ped))
        write_manifest(sets / "TWINS")
        (sets / "sets.tsv").write_text("SET\tNIND\tNCOV\tNCV\tNRV\tSTATUS\tNOT_FOUND\n"
                                       "BOTH\t80\t2\t2\t6\tok\t0\nONE\t30\t1\t1\t1\tok\t0\n"
                                       "NORV\t40\t2\t2\t0\tok\t0\nTWINS\t80\t2\t2\t6\tok\t0\n"
                                       "GONE\t80\t2\t0\t0\tno variants\t0\n")
        (self.work / "sets2.txt").write_text("BOTH 7 1 a\nONE 7 1 b\nNORV 7 1 c\nTWINS 7 1 d\n"
                                             "GONE 7 1 e\n")
        # The two identical CVs also make each CV's likelihood-ratio
        # statistic negative (the fit with both is singular), which the
        # program reports as well: three warnings, in its order.
        identical = "CV screening: CV 1 and CV 2 are identical; its results are not reliable"
        negative = (r"CV screening: the likelihood-ratio statistic of CV {} is negative "
                    r"\(-[0-9.]+\): the design is singular or the CV adds nothing to "
                    r"rounding; the results table writes it NA")
        want = {"BOTH": ("yes", "."), "ONE": ("no", "."), "NORV": ("no", "."),
                "TWINS": ("yes", "three warnings"),
                "GONE": ("NA", "NA")}
        for run in ("first run", "rerun keeping every set"):
            with self.subTest(run):
                failed, runs = run_chunks(self.work, sets, size=5, nsets=5)
                self.assertIsNone(failed, failed and failed.stderr)
                proc, out = summary(self.work, sets, runs, "--set-list", "sets2.txt")
                self.assertEqual(proc.returncode, 0, proc.stderr)
                got = {r["set"]: (r["testable"], r["warnings"])
                       for r in ranking.read_summary(out)}
                parts = got["TWINS"][1].split(" | ")
                self.assertEqual(len(parts), 3, parts)
                self.assertEqual(parts[0], identical)
                for k, part in ((1, parts[1]), (2, parts[2])):
                    self.assertRegex(part, "^" + negative.format(k) + "$")
                got["TWINS"] = ("yes", "three warnings")
                self.assertEqual(got, want)
                self.assertIn("2 analysed sets untestable (fewer than 2 RVs), 1 with design "
                              "warnings", proc.stderr)
        self.assertIn("warning: CV screening:", (sets / "TWINS" / "program.log").read_text())

    def test_failures_stop_the_step_with_the_file_named(self):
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
                table, lambda: table.write_text(
                    "".join(l for l in lines if "\tBURDEN_F_PERM\t" not in l)),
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


if __name__ == "__main__":
    unittest.main()
