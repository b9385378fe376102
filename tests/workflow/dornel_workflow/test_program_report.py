"""Tests of the report reader (dornel_workflow.program_report).

The reports read here are the stored reports of the command-line cases
(tests/cli/cases/*/expected.out, computed by the independent reference and
matched byte for byte by the program's own tests) and, when DORNEL_PROGRAM
names the built program, the program's output on the same inputs.  The
expected values in CASES were read by hand off those reports.
"""

import os
import pathlib
import shutil
import subprocess
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[3]
from dornel_workflow import program_report
from dornel_workflow.errors import InputError
from dornel_workflow.program_report import parse_report

CASES_DIR = ROOT / "tests" / "cli" / "cases"

# case: final model, selected CVs, positive RVs, negative RVs,
#       (beta, t, p) of the positive burden line, of the negative one,
#       failed inversions.  Read by hand off each report.
CASES = {
    "capped_adjusted": ("positive", [3], [1], [],
                        ("2.097406", "4.016215", "0.00013909130867"), None, 0),
    "final_both": ("both", [2], [1], [4],
                   ("3.117408", "6.526871", "0.00000000739255"),
                   ("-2.213355", "-4.185777", "0.00007738953980"), 0),
    "final_negative_only": ("negative", [1], [], [3], None,
                            ("-2.963245", "-4.330575", "0.00004543341168"), 0),
    "realistic_500": ("both", [2, 5], [1], [2, 6],
                      ("1.940231", "5.820362", "0.00000001059911"),
                      ("-0.913431", "-3.935187", "0.00009510191513"), 0),
    "ncov0_ncv1": ("negative", [1], [], [3], None,
                   ("-0.800084", "-1.006387", "0.32076618275545"), 0),
    "ncov0_ncv0": ("none", [], [], [], None, None, 0),
    "zero_covariate": ("positive", [], [1], [],
                       ("2.413483", "4.383951", "0.00006711380559"), None, 14),
    "nrv0": ("none", [1], [], [], None, None, 2),
    "monomorphic_rvs": ("none", [1], [], [], None, None, 8),
}


def completed_cases():
    """Every command-line case whose run completes (no expected.rc)."""
    return sorted(d for d in CASES_DIR.iterdir()
                  if d.is_dir() and not (d / "expected.rc").exists())


def triple(line):
    return None if line is None else (line.beta.text, line.tvalue.text, line.pvalue.text)


class StoredReports(unittest.TestCase):
    def test_hand_read_values(self):
        for name, (model, sel, pos, neg, pos_line, neg_line, inv) in CASES.items():
            with self.subTest(case=name):
                rep = program_report.read_report(CASES_DIR / name / "expected.out")
                self.assertEqual(rep.final_model, model)
                self.assertEqual(rep.selected_cvs, sel)
                self.assertEqual(rep.positive_rvs, pos)
                self.assertEqual(rep.negative_rvs, neg)
                self.assertEqual(triple(rep.burden_line("positive")), pos_line)
                self.assertEqual(triple(rep.burden_line("negative")), neg_line)
                self.assertEqual(rep.inversion_failures, inv)

    def test_every_case_matches_its_input_counts(self):
        # The numbers of CV lines, scan rows and the heading's covariate count
        # must be those of the case's readin.par.
        for case in completed_cases():
            with self.subTest(case=case.name):
                # The program skips a byte-order mark at the start of the file.
                counts = (case / "readin.par").read_text(encoding="utf-8-sig").split()[:4]
                nind, ncov, ncv, nrv = map(int, counts)
                rep = program_report.read_report(case / "expected.out")
                self.assertEqual((len(rep.cvs), len(rep.scan), rep.ncov), (ncv, nrv, ncov))

    def test_not_a_number_fields(self):
        rep = program_report.read_report(CASES_DIR / "monomorphic_rvs" / "expected.out")
        self.assertEqual([r.ratio.text for r in rep.scan], ["-nan"] * 3)
        rep = program_report.read_report(CASES_DIR / "zero_covariate" / "expected.out")
        self.assertEqual(triple(rep.coefficients[2]), ("0.000000", "nan", "nan"))


@unittest.skipUnless(os.environ.get("DORNEL_PROGRAM"), "DORNEL_PROGRAM is not set")
class ProgramOutput(unittest.TestCase):
    def test_program_reports_parse_like_the_stored_ones(self):
        program = os.environ["DORNEL_PROGRAM"]
        for case in completed_cases():
            with self.subTest(case=case.name), tempfile.TemporaryDirectory() as work:
                for name in ("readin.par", "readin.ped"):
                    shutil.copy(case / name, work)
                out = subprocess.run([program], cwd=work, capture_output=True, check=True,
                                     env=dict(os.environ, OMP_NUM_THREADS="2")).stdout
                got = parse_report(out.decode("ascii"))
                want = program_report.read_report(case / "expected.out")
                self.assertEqual(got, want)


def mutate(text, old, new, count=1):
    assert text.count(old) >= count, old
    return text.replace(old, new, count)


class MalformedReports(unittest.TestCase):
    def setUp(self):
        self.good = (ROOT / "examples" / "expected.out").read_text()

    def test_damage_is_reported_with_its_line(self):
        # Line numbers counted in examples/expected.out: 1 empty, 2 CV heading,
        # 3-5 CV lines, 7 RV heading, 11-15 scan rows, 20-24 coefficients.
        g = self.good
        damaged = {
            "heading without trailing blank": (
                mutate(g, "Analysis Report \nCV", "Analysis Report\nCV"), "line 2"),
            "p-value with 13 decimals": (
                mutate(g, "0.22931575040558", "0.2293157504056"), "line 3"),
            "CV number not right-aligned": (mutate(g, "CV   2 ", "CV 2 "), "line 4"),
            "CVs out of order": (mutate(g, "CV   2 ", "CV   7 "), "line 4"),
            "scan row without beta diff": (
                mutate(g, ", 2.579007 , -0.251301  ", ", 2.579007  "), "line 11"),
            "scan rows renumbered": (mutate(g, "\n 2 , -150", "\n 3 , -150"), "line 12"),
            "unknown final heading": (
                mutate(g, "Positive RVs and no negative", "Positive RVs and no Negative"),
                "final-model headings"),
            "unpadded nan p-value": (
                mutate(g, "pvalue = 0.00010350586532", "pvalue = nan"), "line 23"),
            "inversion message without its blank": (
                mutate(g, "\nRare Variant", "\n\nmat_inv(): Matrix not invertible.\n\nRare Variant"),
                "line 7"),
            "a line the program never prints": (g + "Segmentation fault\n", "line 25"),
            "coefficient line missing": (g[:g.rindex("beta =")], "coefficient lines"),
            "cut in the middle of a line": (g[:-20], "does not end with a newline"),
            "cut after the scan table": (g[:g.index("\nFinal")] + "\n", "ends early"),
            "empty file": ("", "ends early"),
            "classes contradict the heading": (
                mutate(g, "2.579007 , -0.251301", "0.579007 , -0.251301"), "no RV"),
            "selection contradicts the heading": (
                mutate(g, "adjpvalue = 0.00432291283442", "adjpvalue = 0.06432291283442"),
                "selected CVs"),
        }
        for what, (text, where) in damaged.items():
            with self.subTest(what):
                with self.assertRaises(InputError) as caught:
                    parse_report(text, "x/report.txt")
                self.assertIn(where, str(caught.exception))
                self.assertIn("x/report.txt", str(caught.exception))


class RoundedBoundaries(unittest.TestCase):
    """Printed values that sit on a threshold are settled by the heading."""

    def read(self, case, *edits):
        text = (CASES_DIR / case / "expected.out").read_text()
        for old, new in edits:
            text = mutate(text, old, new)
        return parse_report(text)

    def test_cases(self):
        cases = [
            # A ratio printed as 1.250000 in a no-class model is not classed.
            ("ncov0_ncv0", [(" 1.249811 ,", " 1.250000 ,")], "negative_rvs", []),
            # An adjusted 0.05000000000000 beside one sure selection and a
            # heading with one selected CV is not selected ...
            ("capped_adjusted", [("0.48407082787984", "0.05000000000000")], "selected_cvs", [3]),
            # ... and is the selected CV when no other CV is below 0.05.
            ("capped_adjusted", [("0.00052177789990", "0.05000000000000")], "selected_cvs", [3]),
            # The only candidate of a class the heading has is its member.
            ("capped_adjusted", [(" 2.008812 ,", " 1.250000 ,")], "positive_rvs", [1]),
        ]
        for case, edits, attribute, want in cases:
            with self.subTest(case=case, edits=edits):
                self.assertEqual(getattr(self.read(case, *edits), attribute), want)

    def test_undecidable_row_is_an_error(self):
        # RVs 2 and 6 are both negative-looking at 1.250000 while the heading
        # needs at least one negative RV: which one cannot be told.
        with self.assertRaises(InputError):
            self.read("realistic_500", (" 2.245791 ,", " 1.250000 ,"),
                      (" 3.129697 ,", " 1.250000 ,"))


if __name__ == "__main__":
    unittest.main()
