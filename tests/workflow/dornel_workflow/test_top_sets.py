"""The report page's table (dornel_workflow.top_sets) on small summaries
written here (scan_fixtures): ranked by the permutation p-value when the
summary has one, nominal p-values labelled as not calibrated, the region in
one column."""

import pathlib
import tempfile
import unittest

from dornel_workflow import top_sets
from scan_fixtures import write_summary


class TopSets(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.work = pathlib.Path(self.tmp.name)

    def tearDown(self):
        self.tmp.cleanup()

    def test_report_table_labels_nominal_p_values(self):
        for permuted, ranked_by in ((True, "permutation p"), (False, None)):
            with self.subTest(permuted=permuted):
                rows = write_summary(self.work / "s.tsv", permuted)
                out = self.work / "top.tsv"
                top_sets.write_top(top_sets.table_rows(rows, 3), out, permuted)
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
        top_sets.write_top(top_sets.table_rows(rows, len(rows)), out, True)
        lines = [l.split("\t") for l in out.read_text().splitlines()]
        self.assertNotIn("start", lines[0])
        region = {l[0]: l[lines[0].index("region")] for l in lines[1:]}
        self.assertEqual(region, {"RVSET": "1:1000-2000", "CVONLY": "1:5000-6000",
                                  "NULL1": "2:100-900", "NULL2": "chr10:300-800",
                                  "NOTRUN": "2"})

    def test_warnings_and_untestable_sets_are_shown(self):
        out = self.work / "top.tsv"
        for warnings, column in (({}, False),
                                 ({"NULL2": "CV screening: CV 1 and CV 2 are identical"}, True)):
            with self.subTest(warnings=warnings):
                rows = write_summary(self.work / "s.tsv", True, untestable=("NULL1",),
                                     warnings=warnings)
                top_sets.write_top(top_sets.table_rows(rows, 10), out, True)
                lines = [l.split("\t") for l in out.read_text().splitlines()]
                self.assertEqual("design warnings" in lines[0], column)
                table = {l[0]: dict(zip(lines[0], l)) for l in lines[1:]}
                self.assertEqual(table["NULL1"]["status"],
                                 "ok; untestable: fewer than 2 RVs (no RV class possible)")
                self.assertEqual(table["NULL2"]["status"], "ok")
                if column:
                    self.assertEqual(table["NULL2"]["design warnings"],
                                     "CV screening: CV 1 and CV 2 are identical")
                    self.assertEqual(table["RVSET"]["design warnings"], "")


if __name__ == "__main__":
    unittest.main()
