"""The RV scan of one set (dornel_workflow.set_plot): a set with two RVs,
with one RV, without RVs and one not analysed, each saying what cannot be
drawn, from a set folder and from dornel-scan's results table of a chunk
(the same sets written both ways by hand); a set named like an option."""

import gzip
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
        # The same sets as rows of a chunk's table (two gzip members, as
        # dornel-scan writes one per set): SET, the table's columns, then
        # the variant of an RV or CV row.
        ids = {("RV", "1"): "1\t1200\tv_a", ("RV", "2"): "1\t1750\tv_b",
               ("CV", "1"): "1\t1500\trs1"}
        lines = [["SET\t" + header.rstrip("\n") + "\tCHROM\tPOS\tID\tREF\tALT\tA1\tA1_FREQ"
                  "\tOBS_CT\n"], []]
        for k, (name, (_, results)) in enumerate(folders.items()):
            rows = (results or "").splitlines()[1:]
            if name == "NONE":
                rows = ["CV_SCREEN\tCV1\tLRT\t" + "\t".join(["NA"] * 9)]
            for row in rows:
                term = row.split("\t")[1]
                where = ids[(term[:2], term[2:])]
                lines[k % 2].append(f"{name}\t{row}\t{where}\tA\tG\tG\t0.01\t80\n")
        table = self.work / "chunk00000.results.tsv.gz"
        table.write_bytes(b"".join(gzip.compress("".join(part).encode()) for part in lines))
        for source in ("folder", "table"):
            for name, (words, ticks) in cases.items():
                with self.subTest(set=name, source=source):
                    out = self.work / f"{name}_{source}.png"
                    if source == "folder":
                        texts, got_ticks = set_plot.set_plot(self.work / name, name, out)
                    else:
                        texts, got_ticks = set_plot.set_plot(None, name, out, str(table))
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
        # ... or its chunk's table, then the name, after "--".
        table = self.work / "t.results.tsv.gz"
        table.write_bytes(gzip.compress(b"SET\tSECTION\tTERM\tTEST\tSTAT\tCHROM\tPOS\tID\n"))
        out = self.work / "-rf_table.png"
        proc = job("set_plot", f"--results={table}", "--", "-rf", out)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertTrue(out.exists() and out.with_suffix(".pdf").exists())


if __name__ == "__main__":
    unittest.main()
