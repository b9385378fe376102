"""The ranking rules of dornel_workflow.ranking: the nominal p-value of a
set, the inflation factor against chi-square quantiles from tables, the
order of the best sets."""

import math
import pathlib
import tempfile
import unittest

from dornel_workflow import ranking
from scan_fixtures import write_summary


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
                self.assertEqual(ranking.set_pvalue({"pos_p": pos, "neg_p": neg}), want)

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
                self.assertTrue(math.isclose(ranking.inflation_factor(pvalues), want,
                                             rel_tol=1e-9))

    def test_top_sets_order(self):
        rows = [dict(set="a", pos_p="0.01000000000000", neg_p="NA", min_cv_adjp="0.5"),
                dict(set="b", pos_p="NA", neg_p="NA", min_cv_adjp="0.00100000000000"),
                dict(set="c", pos_p="NA", neg_p="0.00001000000000", min_cv_adjp="NA"),
                dict(set="d", pos_p="NA", neg_p="NA", min_cv_adjp="NA"),
                dict(set="e", pos_p="NA", neg_p="NA", min_cv_adjp="0.2")]
        self.assertEqual([r["set"] for r in ranking.top_sets(rows, 4)], ["c", "a", "b", "e"])



class RankingOfASummary(unittest.TestCase):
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
                self.assertEqual(ranking.has_permutations(rows), permuted)
                self.assertEqual([r["set"] for r in ranking.top_sets(rows, 10)], want)
        rows = write_summary(self.work / "s.tsv", True)
        by_name = {r["set"]: r for r in rows}
        self.assertEqual(ranking.rank_pvalue(by_name["NULL2"], True), 0.05)
        self.assertEqual(ranking.rank_pvalue(by_name["NULL2"], False), 0.0005)   # burden_f_p
        self.assertIsNone(ranking.rank_pvalue(by_name["NOTRUN"], True))
        self.assertTrue(ranking.is_bound(by_name["RVSET"], True))
        self.assertFalse(ranking.is_bound(by_name["NULL2"], True))
        old = {r["set"]: r for r in write_summary(self.work / "o.tsv", False)}
        self.assertEqual(ranking.rank_pvalue(old["NULL2"], False), 0.001)   # min(pos_p, neg_p)
        self.assertEqual(ranking.rank_pvalue(old["CVONLY"], False), 1.0)

    def test_height_is_perm_log10p_as_the_table_writes_it(self):
        # The table's LOG10P, and so perm_log10p, is -log10(p): the height
        # on the figures as it stands.  -log10(1 / 100001) = 5.0000043429231
        # (mpmath); without perm_log10p the height comes from perm_p.
        row = {"set": "S", "perm_p": "9.9999000009999908e-06",
               "perm_log10p": "5.0000043429231047"}
        self.assertEqual(ranking.rank_log10p(row, True), 5.0000043429231047)
        del row["perm_log10p"]
        self.assertAlmostEqual(ranking.rank_log10p(row, True), 5.0000043429231047, places=12)

    def test_untestable_sets_are_not_ranked(self):
        # NULL1 (negative class, perm_p 0.4) made untestable: it has no rank
        # p-value, comes after every testable set, and the numbers count it
        # apart.  Tail fractions by hand over the 3 testable perm_p values
        # 9.9999e-06, 1 and 0.05: at 0.05 two of three, at 0.01 and 0.001 one.
        rows = write_summary(self.work / "s.tsv", True, untestable=("NULL1",),
                             warnings={"NULL2": "CV screening: CV 1 and CV 2 are identical"})
        by_name = {r["set"]: r for r in rows}
        self.assertEqual({n for n, r in by_name.items() if ranking.testable(r)},
                         {"RVSET", "CVONLY", "NULL2"})
        self.assertIsNone(ranking.rank_pvalue(by_name["NULL1"], True))
        self.assertEqual([r["set"] for r in ranking.top_sets(rows, 10)],
                         ["RVSET", "NULL2", "CVONLY", "NULL1", "NOTRUN"])
        numbers = ranking.scan_numbers(rows)
        self.assertEqual({k: numbers[k] for k in ("sets", "analysed", "testable", "untestable",
                                                  "drawn", "warned")},
                         dict(sets=5, analysed=4, testable=3, untestable=1, drawn=3, warned=1))
        self.assertEqual(numbers["tails"], {"0.05": 2 / 3, "0.01": 1 / 3, "0.001": 1 / 3})
        self.assertAlmostEqual(numbers["lambda"], ranking.inflation_factor([9.9999e-06, 1, 0.05]))
        # Without the testable column (an older summary) every analysed set
        # with an unknown or sufficient RV count is testable, one RV is not.
        self.assertTrue(ranking.testable({"status": "ok", "nrv": "NA"}))
        self.assertTrue(ranking.testable({"status": "ok", "nrv": "2"}))
        self.assertFalse(ranking.testable({"status": "ok", "nrv": "1"}))
        self.assertFalse(ranking.testable({"status": "no variants", "nrv": "5"}))

    def test_tail_fractions(self):
        # By hand: of 0.0005, 0.004, 0.03, 0.2, 0.9 one is at or below
        # 0.001, two at or below 0.01, three at or below 0.05; a p-value on
        # a level counts.
        self.assertEqual(ranking.tail_fractions([0.0005, 0.004, 0.03, 0.2, 0.9]),
                         {0.05: 0.6, 0.01: 0.4, 0.001: 0.2})
        self.assertEqual(ranking.tail_fractions([0.05, 0.01, 0.001, 1.0]),
                         {0.05: 0.75, 0.01: 0.5, 0.001: 0.25})
        self.assertEqual(ranking.tail_fractions([]), {})


if __name__ == "__main__":
    unittest.main()
