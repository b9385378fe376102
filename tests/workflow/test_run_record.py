"""The run's lock and record, on real runs of a small scan (the first six
sets of the scan example): OUT/run.log with the versions, command line,
times, threads and the inputs' sizes and SHA-256 (checked against hashlib
and the programs' own --version); a second workflow on the same output
folder from another working folder stops with a message while the first
runs; the temporary files of killed jobs are removed by the next run.
Skipped (exit 77) without snakemake or the programs."""

import hashlib
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from scan_fixtures import BIN_DIR, EXAMPLE, SNAKEFILE, exit_unless_workflow_runs

if __name__ == "__main__":
    exit_unless_workflow_runs()

from dornel_workflow.output_lock import LOCK_NAME  # noqa: E402


def write_config(work, out, bin_dir=BIN_DIR):
    (work / "config.yaml").write_text(
        f"vcf: {EXAMPLE / 'scan.vcf.gz'}\npheno: {EXAMPLE / 'pheno.tsv'}\ntrait: trait\n"
        f"covar: [age, sex]\nset_list: {work.parent / 'sets.txt'}\nchunk_size: 3\n"
        f"permutations: 100\nthreads: 1\nout: {out}\nbin_dir: {bin_dir}\n")


def snakemake(work, *extra, wait=True):
    command = ["snakemake", *extra, "-s", str(SNAKEFILE), "--cores", "2",
               "--configfile", "config.yaml"]
    if not wait:
        return subprocess.Popen(command, cwd=work, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)
    return subprocess.run(command, cwd=work, capture_output=True, text=True)


def records(out):
    """The records of OUT/run.log as {key: value} dicts (input lines keyed
    'input vcf' and so on)."""
    text = (out / "run.log").read_text()
    result = []
    for block in text.split("\n\n"):
        if block.strip():
            result.append(dict(line.split(": ", 1) for line in block.splitlines()))
    return result


class RunRecord(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.base = pathlib.Path(self.tmp.name)
        lines = (EXAMPLE / "sets.txt").read_text().splitlines(keepends=True)
        (self.base / "sets.txt").write_text("".join(lines[:6]))
        self.out = self.base / "shared_out"
        self.work = self.base / "a"
        self.work.mkdir()
        write_config(self.work, self.out)

    def tearDown(self):
        self.tmp.cleanup()

    def test_run_log_records_each_run(self):
        proc = snakemake(self.work)
        self.assertEqual(proc.returncode, 0, proc.stderr[-3000:])
        again = snakemake(self.work)            # nothing to do, and recorded
        self.assertEqual(again.returncode, 0, again.stderr[-3000:])
        first, second = records(self.out)
        versions = [subprocess.run([os.path.join(BIN_DIR, p), "--version"], check=True,
                                   capture_output=True, text=True).stdout.splitlines()[0]
                    for p in ("dornel-scan",)]
        for record in (first, second):
            self.assertTrue(record["versions"].startswith("; ".join(versions) + "; snakemake "),
                            record["versions"])
            self.assertTrue(record["command"].endswith("--cores 2 --configfile config.yaml"))
            self.assertEqual(record["working folder"], str(self.work))
            self.assertIn("--cores 2, 1 per analysis job", record["threads"])
            self.assertIn('"permutations": 100', record["config"])
            started = time.strptime(record["run started"], "%Y-%m-%dT%H:%M:%S%z")
            ended = time.strptime(record["run ended"].split(",")[0], "%Y-%m-%dT%H:%M:%S%z")
            self.assertLessEqual(started, ended)
            self.assertRegex(record["run ended"], r", ok, after \d+\.\d s$")
            for key, path in (("vcf", EXAMPLE / "scan.vcf.gz"), ("pheno", EXAMPLE / "pheno.tsv"),
                              ("set_list", self.base / "sets.txt")):
                data = path.read_bytes()
                self.assertEqual(record[f"input {key}"],
                                 f"{path}, {len(data)} bytes, sha256 "
                                 f"{hashlib.sha256(data).hexdigest()}")

    def test_second_workflow_on_the_same_output_stops(self):
        # The first workflow's dornel-scan waits for a flag, so that the
        # second starts while the first runs.
        slow_bin = self.base / "slow_bin"
        slow_bin.mkdir()
        flag = self.base / "go"
        (slow_bin / "dornel-scan").write_text(
            f"#!/bin/sh\n[ \"$1\" = --version ] ||\n"
            f"  while [ ! -e '{flag}' ]; do sleep 0.1; done\n"
            f"exec '{BIN_DIR}/dornel-scan' \"$@\"\n")
        (slow_bin / "dornel-scan").chmod(0o755)
        write_config(self.work, self.out, slow_bin)
        first = snakemake(self.work, wait=False)
        try:
            lock = self.out / LOCK_NAME
            end = time.monotonic() + 60
            while time.monotonic() < end and not (
                    lock.exists() and f"working folder {self.work}," in lock.read_text()):
                time.sleep(0.1)
            other = self.base / "b"
            other.mkdir()
            write_config(other, self.out)
            second = snakemake(other)
            self.assertNotEqual(second.returncode, 0)
            self.assertIn(f"{self.out}: another workflow is writing this output folder "
                          f"(process {first.pid} on ", second.stderr)
            self.assertIn(f"working folder {self.work},", second.stderr)
            self.assertEqual(len(records(self.out)), 1)     # the second wrote no record
        finally:
            flag.touch()
            _, err = first.communicate(timeout=300)
        self.assertEqual(first.returncode, 0, err[-3000:])
        # Once the first has ended, the second runs.
        second = snakemake(other)
        self.assertEqual(second.returncode, 0, second.stderr[-3000:])

    def test_temporary_files_of_killed_jobs_are_removed(self):
        proc = snakemake(self.work)
        self.assertEqual(proc.returncode, 0, proc.stderr[-3000:])
        folder = self.out / "chunks"
        stale = [folder / "chunk00000.sets.tsv.999999.partial",
                 folder / "chunk00001.results.tsv.gz.999999.partial",
                 self.out / "plots" / "qq.png.31337.partial"]
        for path in stale:
            path.write_text("left by a killed job\n")
        kept = folder / "notes.partial.txt"
        kept.write_text("the user's\n")
        proc = snakemake(self.work)
        self.assertEqual(proc.returncode, 0, proc.stderr[-3000:])
        self.assertEqual([p for p in stale if p.exists()], [])
        self.assertTrue(kept.exists())
        for path in stale:
            self.assertIn(f"removed {path}, left by a job that was killed", proc.stderr)
        # A dry run takes no lock and removes nothing.
        stale[0].write_text("x")
        proc = snakemake(self.work, "-n")
        self.assertTrue(stale[0].exists())


if __name__ == "__main__":
    unittest.main()
