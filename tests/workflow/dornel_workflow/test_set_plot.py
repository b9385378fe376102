"""The RV scan of one set (dornel_workflow.set_plot): a set with two RVs,
with one RV, without RVs and one not analysed, each saying what cannot be
drawn; a set named like an option."""

import pathlib
import tempfile
import unittest

from scan_fixtures import job, png_dpi, skip_without_matplotlib

if __name__ == "__main__":
    skip_without_matplotlib()
from dornel_workflow import set_plot  # noqa: E402


class SetPlot(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.work = pathlib.Path(self.tmp.name)

    def tearDown(self):
        self.tmp.cleanup()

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
                texts, got_ticks = set_plot.set_plot(self.work / name, name, out)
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
        proc = job("set_plot", "--", folder, "-rf", out)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertTrue(out.exists() and out.with_suffix(".pdf").exists())


if __name__ == "__main__":
    unittest.main()
