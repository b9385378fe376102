"""The scan's figures (dornel_workflow.scan_plots) on small summaries
written here (scan_fixtures): every analysed set drawn, CV evidence in its
own panel; the QQ band against R's qbeta; PNG at 300 dpi with a PDF beside
it; bad summaries refused with the place; and the figures of a scan run by
the real program."""

import math
import pathlib
import tempfile
import unittest

from scan_fixtures import (PROGRAM, ScanTestCase, job, png_dpi, run_chunks, skip_without_matplotlib,
                           summary, write_summary)

if __name__ == "__main__":
    skip_without_matplotlib()
from dornel_workflow import ranking, scan_plots  # noqa: E402


class Figures(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.work = pathlib.Path(self.tmp.name)

    def tearDown(self):
        self.tmp.cleanup()

    def test_scan_figures_draw_every_analysed_set(self):
        for permuted in (True, False):
            with self.subTest(permuted=permuted):
                rows = write_summary(self.work / "s.tsv", permuted)
                m, q = self.work / "m.png", self.work / "q.png"
                drawn = scan_plots.manhattan(rows, m)
                # CVONLY has no burden score but is drawn, and its CV
                # evidence is drawn and named in the CV panel.
                self.assertEqual(sorted(drawn["burden"]),
                                 ["CVONLY", "NULL1", "NULL2", "RVSET"])
                self.assertEqual(sorted(drawn["cv"]), ["CVONLY", "NULL1", "RVSET"])
                self.assertIn("CVONLY", drawn["named"])
                self.assertIn("RVSET", drawn["named"])
                numbers = scan_plots.qq(rows, q)
                pvalues = [ranking.rank_pvalue(r, permuted) for r in rows
                           if ranking.rank_pvalue(r, permuted) is not None]
                self.assertAlmostEqual(numbers["lambda"], ranking.inflation_factor(pvalues))
                for f in (m, q):
                    self.assertAlmostEqual(png_dpi(f), 300, delta=0.1)
                    self.assertEqual(f.with_suffix(".pdf").read_bytes()[:5], b"%PDF-")

    def test_untestable_sets_are_left_out_and_counted(self):
        # NULL1 untestable: not in the burden panel, still in the CV panel;
        # the Bonferroni count is the 3 testable sets; the QQ figure says how
        # many it left out and gives the tail fractions (2/3, 1/3, 1/3 by
        # hand over perm_p 9.9999e-06, 1 and 0.05).
        rows = write_summary(self.work / "s.tsv", True, untestable=("NULL1",))
        m, q = self.work / "m.png", self.work / "q.png"
        drawn = scan_plots.manhattan(rows, m)
        self.assertEqual(sorted(drawn["burden"]), ["CVONLY", "NULL2", "RVSET"])
        self.assertEqual(sorted(drawn["cv"]), ["CVONLY", "NULL1", "RVSET"])
        self.assertEqual(drawn["legend"][0], "Bonferroni: p = 0.05 / 3 sets")
        self.assertIn("3 testable sets (permutation p); 1 untestable (fewer than 2 RVs) left "
                      "out; 1 not analysed", drawn["title"])
        numbers = scan_plots.qq(rows, q)
        self.assertEqual(numbers["figure_text"].splitlines()[1:],
                         ["3 testable sets", "1 untestable left out", "p ≤ 0.05: 0.667",
                          "p ≤ 0.01: 0.333", "p ≤ 0.001: 0.333"])

    def test_qq_band_matches_r_qbeta(self):
        # R 4: qbeta(0.025, i, n + 1 - i) and qbeta(0.975, i, n + 1 - i) for
        # n = 5, i = 1..5; the band is -log10 of them, the expected value
        # -log10(i / 6).
        low = [0.0050507633794680566, 0.0527449505263168986, 0.1466327996346731277,
               0.2835820638819104844, 0.4781762498950185014]
        high = [0.52182375010498139, 0.71641793611808935, 0.85336720036532676,
                0.94725504947368311, 0.99494923662053192]
        expected, lower, upper = scan_plots.qq_band(5)
        for i in range(5):
            self.assertAlmostEqual(expected[i], -math.log10((i + 1) / 6), places=12)
            self.assertAlmostEqual(upper[i], -math.log10(low[i]), places=9)
            self.assertAlmostEqual(lower[i], -math.log10(high[i]), places=9)
        # The smallest of 1,000: qbeta(0.025, 1, 1000) = 2.5317487491294048e-05.
        _, _, upper = scan_plots.qq_band(1000)
        self.assertAlmostEqual(upper[0], -math.log10(2.5317487491294048e-05), places=8)

    def test_bad_input_is_refused_with_the_place(self):
        good = self.work / "s.tsv"
        write_summary(good, True)
        lines = good.read_text().splitlines()
        cases = {
            "short row": (lines[0] + "\n" + lines[1].rsplit("\t", 2)[0] + "\n",
                          "line 2: expected 28 tab-separated fields, found 26"),
            "not a number": (lines[0] + "\n" + lines[1].replace("9.9999e-06", "tiny") + "\n",
                             "line 2: column perm_p: expected a number or NA, found 'tiny'"),
            "no header": ("\n".join(lines[1:]) + "\n", "line 1: expected a header with the columns set, status"),
        }
        for what, (text, message) in cases.items():
            with self.subTest(what=what):
                bad = self.work / "bad.tsv"
                bad.write_text(text)
                proc = job("scan_plots", bad, self.work / "m.png", self.work / "q.png")
                self.assertNotEqual(proc.returncode, 0)
                self.assertIn(message, proc.stderr)
                self.assertIn(f"{bad}: ", proc.stderr)
                self.assertNotIn("Traceback", proc.stderr)


@unittest.skipUnless(PROGRAM, "DORNEL_PROGRAM is not set")
class FiguresOfARealScan(ScanTestCase):
    def test_plots_of_the_scan_and_of_sets(self):
        _, runs = run_chunks(self.work, self.sets)
        _, out = summary(self.work, self.sets, runs)
        targets = [self.work / n for n in ("m.png", "q.png", "both.png", "empty.png")]
        commands = [["scan_plots", out, targets[0], targets[1]],
                    ["set_plot", self.sets / "BOTH", "BOTH", targets[2]],
                    ["set_plot", self.sets / "EMPTY", "EMPTY", targets[3]]]
        for name, *args in commands:
            proc = job(name, "--", *args)
            self.assertEqual(proc.returncode, 0, proc.stderr)
        for t in targets:
            self.assertEqual(t.read_bytes()[:8], b"\x89PNG\r\n\x1a\n", t)


if __name__ == "__main__":
    unittest.main()
