"""Dry runs of the workflow (snakemake -n): the SLURM profile, the chunking
of many sets into few jobs, the threads of a job, configuration errors, and
the scan example generator's reproducibility.  Exits 77 (skipped) when
snakemake is not installed.
"""

import math
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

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
        self.assertIn("slurm_account=changeme", out)
        self.assertIn("slurm_partition=standard", out)
        # 51 sets in chunks of 10; each chunk job's threads reach the program.
        self.assertEqual(job_count(out, "run_chunk"), 6)
        self.assertEqual(job_count(out, "prep"), 1)
        self.assertRegex(out, r"OMP_NUM_THREADS=3 \S+python3\S* \S+run_sets\.py")

    def test_many_sets_make_few_jobs(self):
        sets = self.work / "many.txt"
        with open(sets, "w") as f:
            for i in range(20000):
                f.write(f"G{i} {1 + i % 22} {1000 + i} v{i}a,v{i}b\n")
        for chunk_size, want in ((100, 200), (64, math.ceil(20000 / 64)), (20000, 1)):
            with self.subTest(chunk_size=chunk_size):
                proc = dry_run(self.work, example_config(set_list=sets, chunk_size=chunk_size,
                                                         plot_sets="[G7]"))
                out = proc.stdout + proc.stderr
                self.assertEqual(proc.returncode, 0, out[-3000:])
                self.assertEqual(job_count(out, "run_chunk"), want)
                self.assertEqual(job_count(out, "set_plot"), 1)

    def test_regions_mode(self):
        proc = dry_run(self.work, example_config(set_list=None) +
                       f"regions: {EXAMPLE}/genes.bed\n")
        out = proc.stdout + proc.stderr
        self.assertEqual(proc.returncode, 0, out[-3000:])
        self.assertIn(f"--regions {EXAMPLE}/genes.bed", out)
        self.assertEqual(job_count(out, "run_chunk"), 5)     # 50 BED lines

    def test_configuration_errors(self):
        cases = {
            "no trait": (example_config(trait=None), "'trait' is required"),
            "both set files": (example_config() + f"regions: {EXAMPLE}/genes.bed\n",
                               "exactly one of 'set_list'"),
            "no set file": (example_config(set_list=None), "exactly one of 'set_list'"),
            "bad missing mode": (example_config(missing="zero"), "impute or drop"),
            "chunk size 0": (example_config(chunk_size=0), "at least 1"),
            "unknown plot set": (example_config(plot_sets="[GENE001, NOSUCH]"),
                                 "plot_sets names sets that are not in"),
            "missing set file": (example_config(set_list="nowhere.txt"),
                                 "nowhere.txt: cannot read the set file"),
        }
        for what, (config, message) in cases.items():
            with self.subTest(what):
                proc = dry_run(self.work, config)
                self.assertNotEqual(proc.returncode, 0)
                self.assertIn(message, proc.stdout + proc.stderr)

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
        common = (ROOT / "workflow" / "rules" / "common.smk").read_text()
        used = set(re.findall(r'config(?:\.get\(|\[)"([a-z_]+)"', common))
        used |= set(re.findall(r'^    "([a-z_]+)": ', common, re.M))     # the defaults
        self.assertTrue(used, "no configuration key found in common.smk")
        self.assertEqual(used - documented, set())
        # The example with the scan example's files in place of its own runs.
        for old, new in (("data/cohort.vcf.gz", EXAMPLE / "scan.vcf.gz"),
                         ("data/pheno.tsv", EXAMPLE / "pheno.tsv"), ("trait: ldl", "trait: trait"),
                         ("[age, sex, pc1, pc2]", "[age, sex]"),
                         ("set_list: data/genes.setlist", f"set_list: {EXAMPLE}/sets.txt")):
            self.assertIn(str(old), text)
            text = text.replace(str(old), str(new))
        proc = dry_run(self.work, text)
        self.assertEqual(proc.returncode, 0, (proc.stdout + proc.stderr)[-3000:])
        self.assertEqual(job_count(proc.stdout + proc.stderr, "run_chunk"), 1)

    def test_example_generator_reproduces_the_bundled_example(self):
        subprocess.run([sys.executable, ROOT / "workflow" / "scripts" / "make_scan_example.py",
                        "examples/scan"], cwd=self.work, check=True)
        made = self.work / "examples" / "scan"
        names = sorted(p.name for p in EXAMPLE.iterdir())
        self.assertEqual(sorted(p.name for p in made.iterdir()), names)
        for name in names:
            with self.subTest(file=name):
                self.assertEqual((made / name).read_bytes(), (EXAMPLE / name).read_bytes())


if __name__ == "__main__":
    unittest.main()
