"""The configuration's conveniences and input checks (dornel_workflow.config),
case by case; the dry runs (tests/workflow/test_dry_runs.py) show them
reaching the commands."""

import os
import tempfile
import unittest

from dornel_workflow import config as config_rules
from dornel_workflow.errors import InputError


class Conveniences(unittest.TestCase):
    def test_whole_numbers(self):
        cases = [  # value as YAML gives it -> value the schema sees
            ("1e6", 1000000), ("1E6", 1000000), ("1.0e6", 1000000), (" 250 ", 250),
            (1000000.0, 1000000), (5, 5), ("2.5e1", 25),
            # 2^40 and 2^63 - 1 exactly, not through a double
            ("1099511627776", 1099511627776), ("9223372036854775807", 9223372036854775807),
            ("9.223372036854775807e18", 9223372036854775807),
            # not whole numbers: left for the schema to refuse with the key
            ("10.5", "10.5"), (10.5, 10.5), ("ten", "ten"), ("inf", "inf"), ("nan", "nan"),
            (True, True), (None, None), ([3], [3]),
        ]
        for value, want in cases:
            with self.subTest(value=value):
                got = config_rules.whole_number(value)
                self.assertEqual(got, want)
                self.assertIs(type(got), type(want))

    def test_lists_from_text(self):
        cases = [
            ("age, sex", ["age", "sex"]), ("age,sex", ["age", "sex"]),
            ("  age ,\tsex , ", ["age", "sex"]), ("age,,sex", ["age", "sex"]),
            ("", []), ("   ", []), ([" age", "sex "], ["age", "sex"]), ([], []),
            # missing-value codes as numbers are their text
            (-9, ["-9"]), ("-9, NA", ["-9", "NA"]), ([-9, "NA"], ["-9", "NA"]),
            # a name with a blank inside stays one name
            (["a b"], ["a b"]),
            # what the schema refuses is left to it
            (True, True), ([1.5], [1.5]),
        ]
        for value, want in cases:
            with self.subTest(value=value):
                self.assertEqual(config_rules.split_list(value), want)

    def test_normalize_touches_only_its_keys(self):
        config = {"covar": "age, sex", "permutations": "1e6", "seed": "7", "trait": "1e6",
                  "missing_code": -9, "out": " res "}
        config_rules.normalize(config)
        self.assertEqual(config, {"covar": ["age", "sex"], "permutations": 1000000, "seed": 7,
                                  "trait": "1e6", "missing_code": ["-9"], "out": " res "})


class ResamplingArgs(unittest.TestCase):
    def test_settings_become_the_programs_options(self):
        covar = {"covar": ["age", "sex", "batch"]}
        cases = [  # settings -> DORNELsnp_RV's options
            ({}, []),
            ({"null_model": "cvs", "resample": "permute", "trait_transform": "none",
              "perm_within": None}, []),                         # the defaults: none
            ({"null_model": "covariates"}, ["--null-model", "covariates"]),
            ({"resample": "signflip"}, ["--resample", "signflip"]),
            ({"trait_transform": "rint"}, ["--trait-transform", "rint"]),
            ({"perm_within": "batch"}, ["--perm-within", "COV3"]),   # the third covariate
            ({"perm_within": "age", "null_model": "covariates"},
             ["--null-model", "covariates", "--perm-within", "COV1"]),
            # a column of the table that is not a covariate, by its name
            ({"perm_within": "ancestry"}, ["--perm-within", "ancestry"]),
        ]
        for settings, want in cases:
            with self.subTest(settings=settings):
                self.assertEqual(config_rules.resampling_args(dict(covar, **settings)), want)

    def test_blocks_that_cannot_be_given(self):
        cases = [
            ({"covar": ["age"], "perm_within": "COV2"},
             "config: 'perm_within': 'COV2' is not one of the covariates (age), and dornel-scan "
             "reads COVk as covariate k; rename the column, or add it to 'covar'"),
            ({"covar": [], "perm_within": "COV1"}, "is not one of the covariates (none)"),
            ({"covar": [], "perm_within": "batch", "resample": "signflip"},
             "config: 'perm_within' goes with 'resample: permute': sign flips need no blocks"),
        ]
        for settings, message in cases:
            with self.subTest(settings=settings):
                with self.assertRaises(InputError) as e:
                    config_rules.resampling_args(settings)
                self.assertIn(message, str(e.exception))


class MissingInputs(unittest.TestCase):
    def test_each_input_is_checked(self):
        with tempfile.TemporaryDirectory() as cwd:
            open(os.path.join(cwd, "pheno.tsv"), "w").close()
            os.mkdir(os.path.join(cwd, "sets"))
            config = {"vcf": "gone.vcf.gz", "pheno": "pheno.tsv", "set_list": "sets",
                      "regions": None, "out": "res"}
            self.assertEqual(config_rules.missing_inputs(config, cwd), [
                f"config: 'vcf': gone.vcf.gz does not exist (paths are relative to {cwd})",
                "config: 'set_list': sets is a folder; a file is expected"])
            config = {"vcf": "/no/such.bcf", "pheno": "pheno.tsv", "regions": "pheno.tsv"}
            self.assertEqual(config_rules.missing_inputs(config, cwd),
                             ["config: 'vcf': /no/such.bcf does not exist"])


if __name__ == "__main__":
    unittest.main()
