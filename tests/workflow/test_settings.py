"""A changed setting reruns what depends on it and nothing else.

A small scan (the first 12 sets of the scan example, chunks of 5, few
permutations) is run once for real; then each setting is changed in turn
and a dry run (snakemake -n) lists the jobs that would run.  Skipped (exit
77) without snakemake or without the programs (DORNEL_BIN_DIR with
dornel-scan).
"""

import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from scan_fixtures import BIN_DIR, EXAMPLE, SNAKEFILE, exit_unless_workflow_runs

if __name__ == "__main__":
    exit_unless_workflow_runs()

RULES = ("scan_chunk", "summary", "top_sets", "scan_plots", "set_plot", "input_sums")


def config_text(work, **changes):
    settings = {
        "vcf": EXAMPLE / "scan.vcf.gz", "pheno": EXAMPLE / "pheno.tsv", "trait": "trait",
        "covar": "[age, sex]", "set_list": work / "sets.txt", "cv_maf": 0.05, "rv_maf": 0.01,
        "missing": "impute", "chunk_size": 5, "threads": 1, "permutations": 200,
        "perm_stop": 10, "seed": 7, "out": "res", "bin_dir": BIN_DIR,
        "plot_sets": "[GENE004]", "top_sets": 10,
    }
    settings.update(changes)
    return "".join(f"{k}: {v}\n" for k, v in settings.items())


def snakemake(work, config, *extra):
    (work / "config.yaml").write_text(config)
    # The targets before --configfile, which takes every word after it.
    return subprocess.run(["snakemake", *extra, "-s", str(SNAKEFILE), "--cores", "2",
                           "--configfile", "config.yaml"],
                          cwd=work, capture_output=True, text=True)


def planned_jobs(output):
    """{rule: count} from the job table of a dry run (empty when nothing is
    to be done)."""
    jobs = {}
    for rule in RULES:
        m = re.search(rf"^{rule}\s+(\d+)\s", output, re.M)
        if m:
            jobs[rule] = int(m.group(1))
    return jobs


class StaleSettings(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        work = cls.work = pathlib.Path(cls.tmp.name)
        lines = (EXAMPLE / "sets.txt").read_text().splitlines(keepends=True)
        (work / "sets.txt").write_text("".join(lines[:12]))
        (work / "sets_reordered.txt").write_text("".join(lines[1:12] + lines[:1]))
        shutil.copy(EXAMPLE / "pheno.tsv", work / "pheno_copy.tsv")
        proc = snakemake(work, config_text(work))
        if proc.returncode != 0:
            raise AssertionError("the first run failed:\n" + proc.stderr[-3000:])

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_each_setting_reruns_what_depends_on_it(self):
        work = self.work
        # 12 sets of chromosome 1 in chunks of 5: 3 chunk jobs.  A change of
        # the input or of the analysis reruns every chunk and what follows;
        # the page's table and the plots only themselves.
        everything = {"scan_chunk": 3, "summary": 1, "top_sets": 1,
                      "scan_plots": 1, "set_plot": 1}
        from_runs = everything
        cases = [
            ("nothing changed", {}, {}),
            ("threads", {"threads": 2}, {}),
            ("bin_dir as another path", {"bin_dir": f"{BIN_DIR}/."}, {}),
            ("trait", {"trait": "age"}, everything),
            ("covar", {"covar": "[sex]"}, everything),
            ("covar order", {"covar": "[sex, age]"}, everything),
            ("cv_maf", {"cv_maf": 0.1}, everything),
            ("rv_maf", {"rv_maf": 0.02}, everything),
            ("missing", {"missing": "drop"}, everything),
            ("missing_code", {"missing_code": "[-9]"}, everything),
            ("dosage", {"dosage": "true"}, everything),
            ("haploid", {"haploid": "0/2"}, everything),
            ("covar as a text", {"covar": '"age, sex"'}, {}),
            ("permutations in exponent form", {"permutations": "2e2"}, {}),
            ("pheno", {"pheno": work / "pheno_copy.tsv"}, dict(everything, input_sums=1)),
            ("set order", {"set_list": work / "sets_reordered.txt"},
             dict(everything, input_sums=1)),
            ("permutations", {"permutations": 300}, from_runs),
            ("perm_stop", {"perm_stop": 5}, from_runs),
            ("seed", {"seed": 8}, from_runs),
            ("null_model", {"null_model": "covariates"}, from_runs),
            ("resample", {"resample": "signflip"}, from_runs),
            ("perm_within", {"perm_within": "sex"}, from_runs),
            ("trait_transform", {"trait_transform": "rint"}, from_runs),
            ("null_model at its default", {"null_model": "cvs"}, {}),
            ("write_inputs", {"write_inputs": "true"}, everything),
            ("write_inputs at its default", {"write_inputs": "false"}, {}),
            # 12 sets in chunks of 4: other regions, 3 jobs again.
            ("chunk_size", {"chunk_size": 4}, everything),
            ("chunk_size of one chunk", {"chunk_size": 12}, dict(everything, scan_chunk=1)),
            ("top_sets", {"top_sets": 5}, {"top_sets": 1}),
            ("plot_sets", {"plot_sets": "[GENE004, GENE007]"}, {"set_plot": 1}),
        ]
        for what, change, want in cases:
            with self.subTest(what):
                proc = snakemake(work, config_text(work, **change), "-n")
                out = proc.stdout + proc.stderr
                self.assertEqual(proc.returncode, 0, out[-3000:])
                self.assertEqual(planned_jobs(out), want, out[-3000:])
                if not want:
                    self.assertIn("Nothing to be done", out)

    def test_lost_input_is_refused_once_outputs_exist(self):
        # Every output is there, but an input named in the configuration is
        # not: the run stops with the key named instead of finding nothing
        # to do.
        for key, change in (("vcf", {"vcf": self.work / "moved.vcf.gz"}),
                            ("pheno", {"pheno": "old/pheno.tsv"}),
                            ("set_list", {"set_list": self.work / "sets_moved.txt"})):
            with self.subTest(key):
                proc = snakemake(self.work, config_text(self.work, **change), "-n")
                out = proc.stdout + proc.stderr
                self.assertNotEqual(proc.returncode, 0, out[-3000:])
                self.assertIn(f"config: '{key}': ", out)
                self.assertIn("does not exist", out)
                self.assertNotIn("Nothing to be done", out)

    def test_scan_message_on_the_console(self):
        # A PLINK-style -9 in the trait stops dornel-scan; its own message,
        # not only the log's name, is on the console, with the key that
        # passes the code; with missing_code the same table is prepared.
        work = pathlib.Path(tempfile.mkdtemp(dir=self.work))
        lines = (EXAMPLE / "pheno.tsv").read_text().splitlines(keepends=True)
        fields = lines[4].rstrip("\n").split("\t")
        fields[4] = "-9"
        (work / "pheno9.tsv").write_text("".join(lines[:4]) + "\t".join(fields) + "\n"
                                         + "".join(lines[5:]))
        shutil.copy(self.work / "sets.txt", work / "sets.txt")
        config = config_text(work, pheno=work / "pheno9.tsv", set_list=work / "sets.txt")
        proc = snakemake(work, config, "res/chunks/chunk00000.sets.tsv")
        self.assertNotEqual(proc.returncode, 0)
        self.assertIn("pheno9.tsv: line 5, column 5 (trait): the value -9 is the usual code "
                      "for a missing value", proc.stderr)
        self.assertIn("missing_code: [-9]", proc.stderr)
        proc = snakemake(work, config + "missing_code: -9\n", "-p",
                         "res/chunks/chunk00000.sets.tsv")
        self.assertEqual(proc.returncode, 0, proc.stderr[-3000:])
        self.assertIn("--missing-code -9 ", proc.stdout + proc.stderr)

    def test_changed_permutations_rerun_every_set(self):
        # After a real run with other permutation settings every chunk is
        # scanned again with them: the command line in the chunks' logs and
        # the table's PERMUTATIONS column follow the setting.
        work = pathlib.Path(tempfile.mkdtemp(dir=self.work))
        shutil.copy(self.work / "sets.txt", work / "sets.txt")
        for permutations in (40, 30):
            proc = snakemake(work, config_text(work, permutations=permutations, perm_stop=1000,
                                               set_list=work / "sets.txt"))
            self.assertEqual(proc.returncode, 0, proc.stderr[-3000:])
            rows = [line.split("\t") for line in
                    (work / "res" / "summary.tsv").read_text().splitlines()]
            header, rows = rows[0], rows[1:]
            analysed = [dict(zip(header, r)) for r in rows
                        if dict(zip(header, r))["status"] == "ok"]
            self.assertGreater(len(analysed), 5)
            # perm_stop 1000 is never reached: every set runs all permutations.
            self.assertEqual({r["permutations"] for r in analysed}, {str(permutations)})
            for log in (work / "res" / "chunks").glob("chunk*.log"):
                self.assertIn(f" --permutations {permutations} --perm-stop 1000 ",
                              log.read_text())

    def test_permutation_settings_reach_every_set(self):
        # A real run with the null model, blocks and trait transform away
        # from their defaults: every set's RUN rows in the chunks' results
        # tables name them (the rows the program writes for its settings).
        import gzip
        work = pathlib.Path(tempfile.mkdtemp(dir=self.work))
        shutil.copy(self.work / "sets.txt", work / "sets.txt")
        proc = snakemake(work, config_text(work, set_list=work / "sets.txt", permutations=20,
                                           null_model="covariates", perm_within="sex",
                                           trait_transform="rint"))
        self.assertEqual(proc.returncode, 0, proc.stderr[-3000:])
        runs = {}
        for table in (work / "res" / "chunks").glob("chunk*.results.tsv.gz"):
            for line in gzip.decompress(table.read_bytes()).decode().splitlines()[1:]:
                f = line.split("\t")
                if f[1] == "RUN":
                    runs.setdefault(f[0], {})[f[2]] = f[3]
        self.assertGreater(len(runs), 5)
        for name, rows in runs.items():
            self.assertEqual(rows, {"NULL_MODEL": "COVARIATES", "RESAMPLING": "PERMUTE",
                                    "PERM_WITHIN": "COV2", "TRAIT_TRANSFORM": "RINT"}, name)


if __name__ == "__main__":
    unittest.main()
