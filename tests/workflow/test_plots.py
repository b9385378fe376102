"""The scan's figures and the report page's table (workflow/scripts/plots.py)
on small summaries written here: ranked by the permutation p-value when the
summary has one and by the nominal p-value, labelled as not calibrated,
when it has not; every analysed set drawn, CV evidence in its own panel; the
QQ band against R's qbeta; per-set plots of a set with one RV and of a set
without RVs; PNG at 300 dpi with a PDF beside it; bad summaries refused."""

import os
import pathlib
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

ROOT = pathlib.Path(__file__).resolve().parents[2]
SCRIPTS = ROOT / "workflow" / "scripts"
sys.path.insert(0, str(SCRIPTS))
try:
    import matplotlib  # noqa: F401
    import scipy  # noqa: F401
except ImportError as e:
    print(f"skipped: {e} (apt-get install python3-matplotlib python3-scipy)")
    sys.exit(77)
import plots  # noqa: E402

OLD = ["set", "chrom", "start", "end", "nind", "ncov", "ncv", "nrv", "cv_selected",
       "rv_positive", "rv_negative", "final_model", "pos_beta", "pos_t", "pos_p",
       "neg_beta", "neg_t", "neg_p", "min_cv_adjp"]
NEW = ["pos_se", "neg_se", "burden_f", "burden_f_p", "perm_p", "perm_log10p",
       "permutations", "exceedances"]

# set, chrom, start, end, final model, pos_p, neg_p, min_cv_adjp, burden_f_p,
# perm_p, permutations, exceedances, status.  RVSET has a strong burden
# p-value (and a permutation p that is only a bound: no exceedance); CVONLY
# has no RV class but the strongest CV; NULL1 and NULL2 are unremarkable;
# NOTRUN was not analysed.
SETS = [
    ("RVSET", "1", 1000, 2000, "positive", "1e-9", "NA", "0.3", "1e-9", "9.9999e-06", "100000", "0"),
    ("CVONLY", "1", 5000, 6000, "none", "NA", "NA", "1e-12", "1", "1", "10", "10"),
    ("NULL1", "2", 100, 900, "negative", "NA", "0.02", "0.6", "0.02", "0.4", "25", "10"),
    ("NULL2", "chr10", 300, 800, "both", "0.04", "0.001", "NA", "0.0005", "0.05", "200", "10"),
    ("NOTRUN", "2", "NA", "NA", "NA", "NA", "NA", "NA", "NA", "NA", "NA", "NA"),
]


def write_summary(path, permuted):
    header = OLD + (NEW if permuted else []) + ["status"]
    with open(path, "w") as f:
        f.write("\t".join(header) + "\n")
        for name, chrom, start, end, model, pos, neg, cv, fp, pp, b, s in SETS:
            row = dict.fromkeys(header, "NA")
            row.update(set=name, chrom=chrom, start=str(start), end=str(end),
                       final_model=model, pos_p=pos, neg_p=neg, min_cv_adjp=cv,
                       status="ok" if name != "NOTRUN" else "no variant of the set in the VCF")
            if permuted:
                row.update(burden_f_p=fp, perm_p=pp, permutations=b, exceedances=s)
            f.write("\t".join(row[c] for c in header) + "\n")
    return plots.read_summary(path)


def png_dpi(path):
    """Horizontal resolution from the PNG's pHYs chunk, in dots per inch."""
    data = pathlib.Path(path).read_bytes()
    at = data.index(b"pHYs")
    x, _, unit = struct.unpack(">IIB", data[at + 4:at + 13])
    assert unit == 1, "pHYs not in pixels per metre"
    return x * 0.0254


class Figures(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.work = pathlib.Path(self.tmp.name)

    def tearDown(self):
        self.tmp.cleanup()

    def test_ranking_by_permutation_p_or_nominal_p(self):
        # With perm_p the ranking follows it (NULL2's nominal 0.0005 does not
        # put it before RVSET); without, it follows the nominal burden F p
        # (old summaries: the smallest burden-term p), a set without a
        # burden score at 1 and ahead of it only by its CV p; NOTRUN last.
        cases = {True: ["RVSET", "NULL2", "NULL1", "CVONLY", "NOTRUN"],
                 False: ["RVSET", "NULL2", "NULL1", "CVONLY", "NOTRUN"]}
        for permuted, want in cases.items():
            with self.subTest(permuted=permuted):
                rows = write_summary(self.work / "s.tsv", permuted)
                self.assertEqual(plots.has_permutations(rows), permuted)
                self.assertEqual([r["set"] for r in plots.top_sets(rows, 10)], want)
        rows = write_summary(self.work / "s.tsv", True)
        by_name = {r["set"]: r for r in rows}
        self.assertEqual(plots.rank_pvalue(by_name["NULL2"], True), 0.05)
        self.assertEqual(plots.rank_pvalue(by_name["NULL2"], False), 0.0005)   # burden_f_p
        self.assertIsNone(plots.rank_pvalue(by_name["NOTRUN"], True))
        self.assertTrue(plots.is_bound(by_name["RVSET"], True))
        self.assertFalse(plots.is_bound(by_name["NULL2"], True))
        old = {r["set"]: r for r in write_summary(self.work / "o.tsv", False)}
        self.assertEqual(plots.rank_pvalue(old["NULL2"], False), 0.001)   # min(pos_p, neg_p)
        self.assertEqual(plots.rank_pvalue(old["CVONLY"], False), 1.0)

    def test_height_is_perm_log10p_as_the_table_writes_it(self):
        # The table's LOG10P, and so perm_log10p, is -log10(p): the height
        # on the figures as it stands.  -log10(1 / 100001) = 5.0000043429231
        # (mpmath); without perm_log10p the height comes from perm_p.
        row = {"set": "S", "perm_p": "9.9999000009999908e-06",
               "perm_log10p": "5.0000043429231047"}
        self.assertEqual(plots.rank_log10p(row, True), 5.0000043429231047)
        del row["perm_log10p"]
        self.assertAlmostEqual(plots.rank_log10p(row, True), 5.0000043429231047, places=12)

    def test_scan_figures_draw_every_analysed_set(self):
        for permuted in (True, False):
            with self.subTest(permuted=permuted):
                rows = write_summary(self.work / "s.tsv", permuted)
                m, q = self.work / "m.png", self.work / "q.png"
                drawn = plots.manhattan(rows, m)
                # CVONLY has no burden score but is drawn, and its CV
                # evidence is drawn and named in the CV panel.
                self.assertEqual(sorted(drawn["burden"]),
                                 ["CVONLY", "NULL1", "NULL2", "RVSET"])
                self.assertEqual(sorted(drawn["cv"]), ["CVONLY", "NULL1", "RVSET"])
                self.assertIn("CVONLY", drawn["named"])
                self.assertIn("RVSET", drawn["named"])
                lam = plots.qq(rows, q)
                pvalues = [plots.rank_pvalue(r, permuted) for r in rows
                           if plots.rank_pvalue(r, permuted) is not None]
                self.assertAlmostEqual(lam, plots.inflation_factor(pvalues))
                for f in (m, q):
                    self.assertAlmostEqual(png_dpi(f), 300, delta=0.1)
                    self.assertEqual(f.with_suffix(".pdf").read_bytes()[:5], b"%PDF-")

    def test_qq_band_matches_r_qbeta(self):
        # R 4: qbeta(0.025, i, n + 1 - i) and qbeta(0.975, i, n + 1 - i) for
        # n = 5, i = 1..5; the band is -log10 of them, the expected value
        # -log10(i / 6).
        low = [0.0050507633794680566, 0.0527449505263168986, 0.1466327996346731277,
               0.2835820638819104844, 0.4781762498950185014]
        high = [0.52182375010498139, 0.71641793611808935, 0.85336720036532676,
                0.94725504947368311, 0.99494923662053192]
        import math
        expected, lower, upper = plots.qq_band(5)
        for i in range(5):
            self.assertAlmostEqual(expected[i], -math.log10((i + 1) / 6), places=12)
            self.assertAlmostEqual(upper[i], -math.log10(low[i]), places=9)
            self.assertAlmostEqual(lower[i], -math.log10(high[i]), places=9)
        # The smallest of 1,000: qbeta(0.025, 1, 1000) = 2.5317487491294048e-05.
        _, _, upper = plots.qq_band(1000)
        self.assertAlmostEqual(upper[0], -math.log10(2.5317487491294048e-05), places=8)

    def test_report_table_labels_nominal_p_values(self):
        for permuted, ranked_by in ((True, "permutation p"), (False, None)):
            with self.subTest(permuted=permuted):
                rows = write_summary(self.work / "s.tsv", permuted)
                out = self.work / "top.tsv"
                plots.write_top(plots.top_sets(rows, 3), out, permuted)
                lines = out.read_text().splitlines()
                header = lines[0].split("\t")
                self.assertEqual(len(lines), 4)
                nominal = [h for h in header if "burden" in h]
                self.assertTrue(nominal and all("not calibrated" in h for h in nominal), header)
                self.assertEqual(ranked_by in header, permuted)
                first = dict(zip(header, lines[1].split("\t")))
                self.assertEqual(first["set"], "RVSET")
                if permuted:
                    self.assertEqual(first["permutation p"], "1e-05")

    def test_report_table_region_is_chrom_start_end(self):
        # One column for the place keeps the table within the page's width;
        # a set that was not analysed has no start or end, only its chromosome.
        rows = write_summary(self.work / "s.tsv", True)
        out = self.work / "top.tsv"
        plots.write_top(plots.top_sets(rows, len(rows)), out, True)
        lines = [l.split("\t") for l in out.read_text().splitlines()]
        self.assertNotIn("start", lines[0])
        region = {l[0]: l[lines[0].index("region")] for l in lines[1:]}
        self.assertEqual(region, {"RVSET": "1:1000-2000", "CVONLY": "1:5000-6000",
                                  "NULL1": "2:100-900", "NULL2": "chr10:300-800",
                                  "NOTRUN": "2"})

    def test_set_plots_say_what_cannot_be_drawn(self):
        variants = ("KIND\tINDEX\tID\tCHROM\tPOS\n"
                    "CV\t1\trs1\t1\t1500\n"
                    "RV\t1\tv_a\t1\t1200\n"
                    "RV\t2\tv_b\t1\t1750\n")
        header = ("SECTION\tTERM\tTEST\tBETA\tSE\tSTAT\tDF1\tDF2\tP\tLOG10P\t"
                  "PERMUTATIONS\tEXCEEDANCES\n")
        rv = "RV_SCAN\tRV{}\t{}\t0.1\tNA\t{}\tNA\tNA\tNA\tNA\tNA\tNA\n"
        folders = {
            "TWO": (variants, header + rv.format(1, "CLASS_POS", -4.0)
                    + rv.format(2, "CLASS_NONE", 0.5)),
            "ONE": ("\n".join(variants.splitlines()[:3]) + "\n",
                    header + rv.format(1, "CLASS_NONE", -3.0)),
            "NONE": ("\n".join(variants.splitlines()[:2]) + "\n", header),
            "NOTRUN": (variants, None),
        }
        for name, (var, results) in folders.items():
            folder = self.work / name
            folder.mkdir()
            (folder / "variants.tsv").write_text(var)
            if results is not None:
                (folder / "results.tsv").write_text(results)
        cases = {  # set -> words on the figure, names on the axis
            "TWO": ("2 RVs, 1 classed", ["v_a\n1200", "v_b\n1750"]),
            "ONE": ("cannot be classed", ["v_a\n1200"]),
            "NONE": ("has no RV (1 CV)", []),
            "NOTRUN": ("not analysed", []),
        }
        for name, (words, ticks) in cases.items():
            with self.subTest(set=name):
                out = self.work / f"{name}.png"
                texts, got_ticks = plots.set_plot(self.work / name, name, out)
                self.assertTrue(any(words in t for t in texts), texts)
                self.assertEqual(got_ticks, ticks)
                self.assertAlmostEqual(png_dpi(out), 300, delta=0.1)
                self.assertTrue(out.with_suffix(".pdf").exists())

    def test_set_named_like_an_option(self):
        # The rule passes the set's folder and name after "--".
        folder = self.work / "-rf"
        folder.mkdir()
        (folder / "variants.tsv").write_text("KIND\tINDEX\tID\tCHROM\tPOS\n")
        out = self.work / "-rf.png"
        proc = subprocess.run([sys.executable, SCRIPTS / "plots.py", "set", "--", str(folder),
                               "-rf", str(out)], capture_output=True, text=True)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertTrue(out.exists() and out.with_suffix(".pdf").exists())

    def test_bad_input_is_refused_with_the_place(self):
        good = self.work / "s.tsv"
        write_summary(good, True)
        lines = good.read_text().splitlines()
        cases = {
            "short row": (lines[0] + "\n" + lines[1].rsplit("\t", 2)[0] + "\n",
                          "line 2: expected 28 fields, found 26"),
            "not a number": (lines[0] + "\n" + lines[1].replace("9.9999e-06", "tiny") + "\n",
                             "line 2: column perm_p: expected a number or NA, found 'tiny'"),
            "no header": ("\n".join(lines[1:]) + "\n", "line 1: expected a summary header"),
        }
        for what, (text, message) in cases.items():
            with self.subTest(what=what):
                bad = self.work / "bad.tsv"
                bad.write_text(text)
                proc = subprocess.run([sys.executable, SCRIPTS / "plots.py", "scan", bad,
                                       self.work / "m.png", self.work / "q.png"],
                                      capture_output=True, text=True)
                self.assertNotEqual(proc.returncode, 0)
                self.assertIn(message, proc.stderr)
                self.assertIn(f"{bad}: ", proc.stderr)
                self.assertNotIn("Traceback", proc.stderr)


if __name__ == "__main__":
    unittest.main()
