"""Tests of the job run_chunk (dornel_workflow.run_sets) on a prepared scan
made from the command-line cases (scan_fixtures): each set's own seed, two
jobs on one chunk, a restart that redoes only what is stale, inputs that are
not dornel-prep's, a program that cannot run."""

import os
import shutil
import signal
import subprocess
import time
import unittest

from dornel_workflow import ranking, run_sets
from scan_fixtures import (CASES, PROGRAM, ScanTestCase, chunk_args, job, job_process,
                           run_chunks, summary, write_manifest)

# A program that writes part of a report and its results table, then waits:
# on SIGTERM it notes that it was stopped and ends.
SLOW_PROGRAM = """#!/bin/sh
trap 'echo stopped > "$0.stopped"; kill $child; exit 143' TERM
echo "part of a report"
echo "part of a table" > "$2"
sleep 60 & child=$!
echo $$ > "$0.started"
wait $child
"""


@unittest.skipUnless(PROGRAM, "DORNEL_PROGRAM is not set")
class RunChunk(ScanTestCase):
    def test_each_set_has_its_own_seed(self):
        # A set's permutations depend on the seed and its name, not on the
        # chunk it is in; another seed gives other permutations.
        tables = {}
        for size, seed in ((2, 1), (5, 1), (2, 2)):
            for name in ("BOTH", "NEG"):
                for f in ("results.tsv", "run.args"):
                    (self.sets / name / f).unlink(missing_ok=True)
            failed, _ = run_chunks(self.work, self.sets, size=size, seed=seed,
                                   permutations=5000, perm_stop=1000)
            self.assertIsNone(failed, failed and failed.stderr)
            tables[size, seed] = [(self.sets / n / "results.tsv").read_text()
                                  for n in ("BOTH", "NEG")]
        self.assertEqual(tables[2, 1], tables[5, 1])
        self.assertNotEqual(tables[2, 1][1], tables[2, 2][1])
        self.assertNotEqual(run_sets.set_seed(1, "BOTH"), run_sets.set_seed(1, "NEG"))

    def test_two_jobs_on_one_chunk(self):
        # A restarted job beside a leftover one: both finish, neither
        # disturbs the other's files.
        procs = [job_process(
            "run_sets", "--sets-tsv", self.sets / "sets.tsv", "--sets-dir", self.sets,
            "--chunk", "0", "--chunk-size", "5", "--program", PROGRAM, "--permutations",
            "20000", "--perm-stop", "100000", "--out", self.work / "chunk.tsv",
            stderr=subprocess.PIPE) for _ in range(2)]
        for proc in procs:
            _, err = proc.communicate(timeout=300)
            self.assertEqual(proc.returncode, 0, err)
        _, out = summary(self.work, self.sets, [self.work / "chunk.tsv"])
        rows = {r["set"]: r for r in ranking.read_summary(out)}
        self.assertEqual((rows["BOTH"]["status"], rows["BOTH"]["permutations"]), ("ok", "20000"))
        self.assertEqual([p for p in self.work.rglob("*") if "partial" in p.name], [])

    def test_restart_reruns_only_stale_sets(self):
        _, runs = run_chunks(self.work, self.sets)
        outputs = {n: [self.sets / n / f for f in ("report.txt", "results.tsv")]
                   for n in ("BOTH", "NEG")}
        past = time.time() - 1000
        for name, files in outputs.items():
            for f in files:
                os.utime(f, (past, past))
            for f in ("readin.par", "readin.ped"):
                os.utime(self.sets / name / f, (past - 10, past - 10))
        os.utime(self.sets / "NEG" / "readin.ped")       # NEG's input is newer now
        run_chunks(self.work, self.sets)
        self.assertEqual([os.path.getmtime(f) for f in outputs["BOTH"]], [past, past])  # kept
        for f in outputs["NEG"]:
            self.assertGreater(os.path.getmtime(f), past)     # made again
        self.assertEqual(outputs["NEG"][0].read_text(),
                         (CASES / "final_negative_only" / "expected.out").read_text())
        # Other permutation settings make every analysed set again; a set
        # whose table was lost is made again.
        (self.sets / "NEG" / "results.tsv").unlink()
        run_chunks(self.work, self.sets, perm_stop=11)
        for name, files in outputs.items():
            self.assertGreater(os.path.getmtime(files[1]), past, name)
            self.assertIn("--perm-stop\n11\n", (self.sets / name / "run.args").read_text())

    def test_input_that_is_not_preps_is_refused(self):
        # A lost readin.ped, or one of another set, is refused with the file
        # named before the program runs; the set's old results go, the
        # other sets are analysed.
        failed, runs = run_chunks(self.work, self.sets)
        self.assertIsNone(failed, failed and failed.stderr)
        cases = {
            "lost readin.ped": (lambda: (self.sets / "BOTH" / "readin.ped").unlink(),
                                "BOTH/readin.ped: cannot read"),
            "readin.ped of another set": (
                lambda: shutil.copy(CASES / "final_negative_only" / "readin.ped",
                                    self.sets / "BOTH"),
                "BOTH/readin.ped: 2710 bytes, but inputs.sha256 says 2869"),
            "lost manifest": (lambda: (self.sets / "BOTH" / "inputs.sha256").unlink(),
                              "BOTH/inputs.sha256: cannot read the manifest"),
        }
        for what, (damage, message) in cases.items():
            with self.subTest(what):
                shutil.copy(CASES / "final_both" / "readin.ped", self.sets / "BOTH")
                write_manifest(self.sets / "BOTH")
                failed, runs = run_chunks(self.work, self.sets)
                self.assertIsNone(failed, failed and failed.stderr)
                damage()
                failed, runs = run_chunks(self.work, self.sets)
                self.assertIsNone(failed, failed and failed.stderr)
                _, out = summary(self.work, self.sets, runs)
                rows = {r["set"]: r for r in ranking.read_summary(out)}
                self.assertIn(message, rows["BOTH"]["status"])
                self.assertEqual((rows["BOTH"]["final_model"], rows["NEG"]["status"]),
                                 ("NA", "ok"))
                self.assertFalse((self.sets / "BOTH" / "results.tsv").exists())

    def test_program_that_cannot_run_stops_the_job(self):
        failed, _ = run_chunks(self.work, self.sets, program=str(self.work / "no-such-program"))
        self.assertNotEqual(failed.returncode, 0)
        self.assertIn("no-such-program", failed.stderr)
        self.assertIn("bin_dir", failed.stderr)

    def test_program_options_reach_the_program(self):
        # The permutation test's options come after the others, word by
        # word: the trait transform changes the report (that of the
        # transformed trait) and is recorded in run.args; blocks of a
        # covariate the data lack are the program's refusal of the set.
        def chunk(*words):
            out = self.work / "chunk.tsv"
            proc = job("run_sets", *chunk_args(self.sets, 0, 5, PROGRAM, 50, 10, 1, out),
                       *[f"--program-option={w}" for w in words])
            self.assertEqual(proc.returncode, 0, proc.stderr)
            return dict(line.split("\t") for line in out.read_text().splitlines()[1:])
        status = chunk("--trait-transform", "rint")
        self.assertEqual(status["BOTH"], "ok")
        args = (self.sets / "BOTH" / "run.args").read_text().split("\n")
        self.assertEqual(args[-3:], ["--trait-transform", "rint", ""])
        self.assertNotEqual((self.sets / "BOTH" / "report.txt").read_text(),
                            (CASES / "final_both" / "expected.out").read_text())
        status = chunk("--perm-within", "COV9")
        self.assertIn("--perm-within COV9: the data have 2 covariates", status["BOTH"])
        self.assertFalse((self.sets / "BOTH" / "results.tsv").exists())

    def test_stopped_job_leaves_no_temporary_file(self):
        # SIGTERM, SIGINT or SIGHUP while the program runs: the program gets
        # SIGTERM, the job ends with 128 + the signal, and neither the
        # report's, the table's nor the chunk table's temporary name is left.
        program = self.work / "slow.sh"
        program.write_text(SLOW_PROGRAM)
        program.chmod(0o755)
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                for f in ("slow.sh.started", "slow.sh.stopped"):
                    (self.work / f).unlink(missing_ok=True)
                proc = job_process("run_sets", *chunk_args(
                    self.sets, 0, 5, str(program), 10, 10, 1, self.work / "chunk.tsv"),
                    stderr=subprocess.PIPE)
                end = time.monotonic() + 30
                while not (self.work / "slow.sh.started").exists() and time.monotonic() < end:
                    time.sleep(0.05)
                partials = [p.name for p in (self.sets / "BOTH").iterdir()
                            if "partial" in p.name]
                self.assertEqual(len(partials), 2, partials)    # report and table
                proc.send_signal(sig)
                _, err = proc.communicate(timeout=30)
                self.assertEqual(proc.returncode, 128 + sig, err)
                self.assertEqual((self.work / "slow.sh.stopped").read_text(), "stopped\n")
                self.assertEqual([p for p in self.work.rglob("*") if "partial" in p.name], [])
                self.assertFalse((self.work / "chunk.tsv").exists())


if __name__ == "__main__":
    unittest.main()
