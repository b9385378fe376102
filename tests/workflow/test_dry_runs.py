"""Dry runs of the workflow (snakemake -n): the SLURM profile, the chunking
of many sets into few jobs by chromosome and position, the threads of a
job, configuration errors, and
the scan example generator's reproducibility.  Exits 77 (skipped) when
snakemake is not installed.
"""

import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import yaml

from scan_fixtures import JOB_ENV

ROOT = pathlib.Path(__file__).resolve().parents[2]
EXAMPLE = ROOT / "examples" / "scan"
SNAKEFILE = ROOT / "workflow" / "Snakefile"

if __name__ == "__main__" and shutil.which("snakemake") is None:
    print("skipped: snakemake is not installed (apt-get install snakemake)")
    sys.exit(77)


def dry_run(work, config, *extra):
    (work / "config.yaml").write_text(config)
    return subprocess.run(["snakemake", "-s", str(SNAKEFILE), "-n", "-p",
                           "--configfile", "config.yaml", *extra],
                          cwd=work, capture_output=True, text=True)


def job_count(output, rule):
    m = re.search(rf"^{rule}\s+(\d+)\s", output, re.M)
    return int(m.group(1)) if m else 0


def example_config(**changes):
    lines = []
    for line in (EXAMPLE / "config.yaml").read_text().splitlines():
        key = line.split(":")[0]
        if key in changes:
            if changes[key] is None:
                continue
            line = f"{key}: {changes[key]}"
        lines.append(line.replace("examples/scan/", f"{EXAMPLE}/"))
    return "\n".join(lines) + "\n"


class DryRuns(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.work = pathlib.Path(self.tmp.name)

    def tearDown(self):
        self.tmp.cleanup()

    def test_slurm_profile(self):
        # A dry run caps each job's threads at --cores (1 when not given);
        # a SLURM run does not cap them.
        proc = dry_run(self.work, example_config(threads=3), "--cores", "8", "--profile",
                       str(ROOT / "workflow" / "profiles" / "slurm"))
        out = proc.stdout + proc.stderr
        self.assertEqual(proc.returncode, 0, out[-3000:])
        # 51 sets, 25 on chromosome 1 and 26 on 2, in chunks of 10: three
        # chunks per chromosome; each chunk job's threads reach dornel-scan.
        self.assertEqual(job_count(out, "scan_chunk"), 6)
        self.assertEqual(len(re.findall(r"/dornel-scan --vcf .* --threads 3 ", out)), 6)

    def test_many_sets_make_few_jobs(self):
        # 20,000 sets over 22 chromosomes (set i on chromosome 1 + i % 22:
        # 910 sets on chromosomes 1 and 2, 909 on the others); a chunk holds
        # the sets of one chromosome, so each makes ceil(n / chunk_size).
        sets = self.work / "many.txt"
        with open(sets, "w") as f:
            for i in range(20000):
                f.write(f"G{i} {1 + i % 22} {1000 + i} v{i}a,v{i}b\n")
        for chunk_size, want in ((100, 22 * 10), (64, 22 * 15), (20000, 22),
                                 (909, 2 * 2 + 20 * 1)):
            with self.subTest(chunk_size=chunk_size):
                proc = dry_run(self.work, example_config(set_list=sets, chunk_size=chunk_size,
                                                         plot_sets="[G7]"))
                out = proc.stdout + proc.stderr
                self.assertEqual(proc.returncode, 0, out[-3000:])
                self.assertEqual(job_count(out, "scan_chunk"), want)
                self.assertEqual(job_count(out, "set_plot"), 1)

    def test_regions_mode(self):
        proc = dry_run(self.work, example_config(set_list=None) +
                       f"regions: {EXAMPLE}/genes.bed\n")
        out = proc.stdout + proc.stderr
        self.assertEqual(proc.returncode, 0, out[-3000:])
        self.assertIn(f"--regions {EXAMPLE}/genes.bed", out)
        # 50 BED lines, 25 per chromosome, in chunks of 10; the first chunk
        # starts at the first BED start + 1 (1002436 + 1).
        self.assertEqual(job_count(out, "scan_chunk"), 6)
        self.assertRegex(out, r"--chunk 1:1002437-\d+ ")

    def test_configuration_errors(self):
        # Each fault stops the run before any job, with one line naming the
        # key; the schema's types, ranges and the refusal of unknown keys.
        cases = {
            "no trait": (example_config(trait=None), "'trait' is a required property"),
            "both set files": (example_config() + f"regions: {EXAMPLE}/genes.bed\n",
                               "exactly one of 'set_list'"),
            "no set file": (example_config(set_list=None), "exactly one of 'set_list'"),
            "misspelt key": (example_config(covar=None) + "covars: [age, sex]\n",
                             "'covars' was unexpected"),
            "bad missing mode": (example_config(missing="zero"), "'missing': 'zero' is not one of"),
            "chunk size 0": (example_config(chunk_size=0), "'chunk_size': 0 is less than the "
                             "minimum of 1"),
            "chunk size as text": (example_config(chunk_size="ten"), "'chunk_size': 'ten' is not "
                                   "of type 'integer'"),
            "fractional permutations": (example_config() + "permutations: 10.5\n",
                                        "'permutations': 10.5 is not of type 'integer'"),
            "no permutations": (example_config() + "permutations: 0\n",
                                "'permutations': 0 is less than the minimum of 1"),
            "perm_stop 0": (example_config() + "perm_stop: 0\n",
                            "'perm_stop': 0 is less than the minimum of 1"),
            "negative seed": (example_config() + "seed: -1\n",
                              "'seed': -1 is less than the minimum of 0"),
            "cv_maf above 0.5": (example_config(cv_maf=0.6), "'cv_maf': 0.6 is greater than"),
            "rv_maf 0": (example_config(rv_maf=0), "'rv_maf': 0 is less than or equal to"),
            "rv_maf above cv_maf": (example_config(rv_maf=0.1), "rv_maf 0.1 is above cv_maf"),
            "comma in a covariate": (example_config(covar='["age,x$(touch PWNED)"]'),
                                     "'covar/0': 'age,x$(touch PWNED)' does not match"),
            "empty trait": (example_config(trait='""'), "'trait': '' is too short"),
            "unknown plot set": (example_config(plot_sets="[GENE001, NOSUCH]"),
                                 "plot_sets names sets that are not in"),
            "missing set file": (example_config(set_list="nowhere.txt"),
                                 "config: 'set_list': nowhere.txt does not exist (paths are "
                                 "relative to "),
            "missing genotypes": (example_config(vcf="nowhere.vcf.gz"),
                                  "config: 'vcf': nowhere.vcf.gz does not exist"),
            "missing phenotypes": (example_config(pheno="/nowhere/pheno.tsv"),
                                   "config: 'pheno': /nowhere/pheno.tsv does not exist"),
            "genotypes a folder": (example_config(vcf=EXAMPLE),
                                   "is a folder; a file is expected"),
            "blank out": (example_config(out='"  "'), "config: 'out': '  ' is blank"),
            "blank trait": (example_config(trait='" "'), "config: 'trait': ' ' is blank"),
            "same covariate twice": (example_config(covar='"age, age"'),
                                     "'covar': ['age', 'age'] has non-unique elements"),
            "fractional permutations in exponent form": (
                example_config() + "permutations: 1.5e0\n",
                "'permutations': '1.5e0' is not of type 'integer'"),
            "missing code with a blank": (example_config() + "missing_code: ['-9 x']\n",
                                          "'missing_code/0': '-9 x' does not match"),
            "dosage not yes or no": (example_config() + "dosage: DS\n",
                                     "'dosage': 'DS' is not of type 'boolean'"),
            "haploid of another kind": (example_config() + "haploid: 1/1\n",
                                        "'haploid': '1/1' is not one of ['0/1', '0/2']"),
            "unknown null model": (example_config() + "null_model: none\n",
                                   "'null_model': 'none' is not one of ['cvs', 'covariates']"),
            "blocks named as a covariate that is not one": (
                example_config() + "perm_within: COV3\n",
                "config: 'perm_within': 'COV3' is not one of the covariates (age, sex)"),
            "blocks with sign flips": (
                example_config() + "perm_within: sex\nresample: signflip\n",
                "config: 'perm_within' goes with 'resample: permute'"),
            "write_inputs not yes or no": (example_config() + "write_inputs: some\n",
                                           "'write_inputs': 'some' is not of type 'boolean'"),
        }
        for what, (config, message) in cases.items():
            with self.subTest(what):
                proc = dry_run(self.work, config)
                self.assertNotEqual(proc.returncode, 0)
                self.assertIn(message, proc.stdout + proc.stderr)
                self.assertNotIn("Job stats", proc.stdout + proc.stderr)
        self.assertFalse((self.work / "PWNED").exists())

    def test_defaults_reach_the_commands(self):
        # Keys left out take the schema's defaults; a covariate list given as
        # one comma-separated text is split and its names stripped.
        proc = dry_run(self.work, example_config(cv_maf=None, rv_maf=None, missing=None,
                                                 covar='" age , sex"', permutations=None))
        out = proc.stdout + proc.stderr
        self.assertEqual(proc.returncode, 0, out[-3000:])
        self.assertIn("--covar age,sex ", out)
        self.assertIn("--cv-maf 0.05 --rv-maf 0.01 --missing impute   --haploid 0/1 "
                      "--permutations 1000000 --perm-stop 10 --seed 20261224  --threads 1  "
                      "--out scan_results/chunks/chunk00000 ", out)
        self.assertNotIn("--write-inputs", out)

    def test_conveniences_reach_the_commands(self):
        # Whole numbers in exponent form, missing-value codes as a number or
        # a text, the dosage and haploid settings of dornel-prep.
        cases = [
            ({"permutations": "1e6", "perm_stop": "2.0e1", "seed": "1e3"},
             ["--permutations 1000000 --perm-stop 20 --seed 1000 "]),
            ({"missing_code": "-9"}, ["--missing impute --missing-code -9  --haploid 0/1 "]),
            ({"missing_code": '"-9, NA"', "dosage": "true", "haploid": "0/2"},
             ["--missing-code -9,NA --dosage DS --haploid 0/2 "]),
            # the permutation test's options, word by word to dornel-scan
            ({"null_model": "covariates", "resample": "signflip", "trait_transform": "rint"},
             ["--seed 20261224 --null-model covariates --resample signflip "
              "--trait-transform rint --threads 1  --out "]),
            ({"perm_within": "sex"}, ["--seed 20261224 --perm-within COV2 --threads 1  --out "]),
            ({"perm_within": "batch"}, ["--seed 20261224 --perm-within batch --threads 1  --out "]),
            # ... and at their defaults nothing
            ({"null_model": "cvs", "resample": "permute", "trait_transform": "none"},
             ["--seed 20261224  --threads 1  --out "]),
            # each chunk's input folders in a folder of its own
            ({"write_inputs": "true"},
             ["--threads 1 --write-inputs scan_results/inputs/chunk00000 --force "
              "--out scan_results/chunks/chunk00000 ",
              "output: scan_results/chunks/chunk00000.results.tsv.gz, "
              "scan_results/chunks/chunk00000.sets.tsv, scan_results/chunks/chunk00000.log, "
              "scan_results/inputs/chunk00000"]),
        ]
        for changes, wants in cases:
            with self.subTest(changes=changes):
                config = example_config(**{k: None for k in changes}) + "".join(
                    f"{k}: {v}\n" for k, v in changes.items())
                proc = dry_run(self.work, config)
                out = proc.stdout + proc.stderr
                self.assertEqual(proc.returncode, 0, out[-3000:])
                for want in wants:
                    self.assertIn(want, out)

    def test_values_reach_the_commands_quoted(self):
        # Shell words in a trait or covariate name, or in a path, reach the
        # programs as they are written: nothing is run by the shell.
        hostile = "x$(touch PWNED)"
        proc = dry_run(self.work, example_config(trait=f"'t; touch PWNED2'",
                                                 covar=f"['{hostile}', 'a b']",
                                                 out="'res $(touch PWNED3)'"))
        out = proc.stdout + proc.stderr
        self.assertEqual(proc.returncode, 0, out[-3000:])
        self.assertIn("--trait 't; touch PWNED2' --covar 'x$(touch PWNED),a b' ", out)
        self.assertIn("--out 'res $(touch PWNED3)/chunks/chunk00000'", out)
        self.assertNotIn("PWNED", [p.name for p in self.work.iterdir()])

    def test_config_example_documents_every_key_and_runs(self):
        text = (ROOT / "workflow" / "config.example.yaml").read_text()
        lines = text.splitlines()
        documented = set()
        for i, line in enumerate(lines):
            # A key line: "key: value", or commented out "# key: value".
            m = re.match(r"^([a-z_]+):", line) or re.match(r"^# ([a-z_]+): [^ ]+$", line)
            if m:
                documented.add(m.group(1))
                self.assertTrue(lines[i - 1].startswith("#"), f"{m.group(1)} has no comment")
        # Every key the schema admits is documented, and only those.
        schema = yaml.safe_load((ROOT / "workflow" / "schemas" / "config.schema.yaml")
                                .read_text())
        self.assertEqual(set(schema["properties"]), documented)
        # The example with the scan example's files in place of its own runs.
        for old, new in (("data/cohort.vcf.gz", EXAMPLE / "scan.vcf.gz"),
                         ("data/pheno.tsv", EXAMPLE / "pheno.tsv"), ("trait: ldl", "trait: trait"),
                         ("[age, sex, pc1, pc2]", "[age, sex]"),
                         ("set_list: data/genes.setlist", f"set_list: {EXAMPLE}/sets.txt")):
            self.assertIn(str(old), text)
            text = text.replace(str(old), str(new))
        proc = dry_run(self.work, text)
        self.assertEqual(proc.returncode, 0, (proc.stdout + proc.stderr)[-3000:])
        # chunk_size 100: one chunk per chromosome of the example.
        self.assertEqual(job_count(proc.stdout + proc.stderr, "scan_chunk"), 2)

    def test_example_generator_reproduces_the_bundled_example(self):
        subprocess.run([sys.executable, "-m", "dornel_workflow.make_scan_example",
                        "examples/scan"], cwd=self.work, check=True, env=JOB_ENV)
        made = self.work / "examples" / "scan"
        names = sorted(p.name for p in EXAMPLE.iterdir())
        self.assertEqual(sorted(p.name for p in made.iterdir()), names)
        for name in names:
            with self.subTest(file=name):
                self.assertEqual((made / name).read_bytes(), (EXAMPLE / name).read_bytes())


if __name__ == "__main__":
    unittest.main()
