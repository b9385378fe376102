"""Whole-file writes and the clean-up of temporary names
(dornel_workflow.files), and the output folder's lock
(dornel_workflow.output_lock), held here by another process."""

import os
import pathlib
import subprocess
import sys
import tempfile
import unittest

from dornel_workflow import files, output_lock
from dornel_workflow.errors import InputError
from scan_fixtures import JOB_ENV


class StalePartials(unittest.TestCase):
    def test_only_temporary_names_are_removed(self):
        with tempfile.TemporaryDirectory() as d:
            out = pathlib.Path(d)
            stale = ["sets/GENE1/report.txt.4242.partial", "sets/-rf/results.tsv.7.partial",
                     "sets/GENE1/results.tsv.4242.partial.tmp.node-1.cluster.4243.Ab12cD",
                     "sets/GENE1/results.tsv.4242.partial.log",
                     "sets/GENE1/results.tsv.4242.partial.log.tmp.vm.4243.Zz99Yy",
                     "runs/chunk00000.tsv.1.partial",
                     "summary.tsv.99.partial"]
            kept = ["sets/GENE1/report.txt", "sets/GENE1/notes.partial.txt",
                    "sets/GENE1/x.partial", "sets/GENE1/report.txt.12a.partial",
                    "sets/GENE1/results.tsv.log", "sets/GENE1/results.tsv.7.partial.logs",
                    "a/b/c/d/deep.tsv.5.partial"]          # below the depth searched
            for name in stale + kept:
                (out / name).parent.mkdir(parents=True, exist_ok=True)
                (out / name).write_text("x")
            removed = files.remove_stale_partials(str(out))
            self.assertEqual(sorted(removed), sorted(str(out / n) for n in stale))
            self.assertEqual(sorted(str(p.relative_to(out)) for p in out.rglob("*")
                                    if p.is_file()), sorted(kept))

    def test_whole_write_leaves_no_temporary_name(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "t.tsv")
            files.write_whole(path, "a\tb\n")
            self.assertEqual(os.listdir(d), ["t.tsv"])
            with self.assertRaises(OSError):          # the folder is gone
                files.write_whole(os.path.join(d, "no", "t.tsv"), "x")
            self.assertEqual(os.listdir(d), ["t.tsv"])


HOLD = """
import sys, time
from dornel_workflow.output_lock import OutputLock
lock = OutputLock(sys.argv[1])
lock.acquire()
print("held", flush=True)
sys.stdin.readline()
"""


class OutputLockOfAnotherProcess(unittest.TestCase):
    def test_second_holder_is_refused_until_the_first_ends(self):
        with tempfile.TemporaryDirectory() as d:
            out = os.path.join(d, "res")            # made by the first holder
            holder = subprocess.Popen([sys.executable, "-c", HOLD, out], env=JOB_ENV,
                                      stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
            self.assertEqual(holder.stdout.readline(), "held\n")
            lock = output_lock.OutputLock(out)
            with self.assertRaises(InputError) as refused:
                lock.acquire()
            message = str(refused.exception)
            self.assertIn(f"{out}: another workflow is writing this output folder (process "
                          f"{holder.pid} on ", message)
            self.assertIn(f"working folder {os.getcwd()}", message)
            self.assertIn("give this run another 'out'", message)
            # The holder ends without releasing: the kernel drops its lock.
            holder.stdin.close()
            holder.wait(timeout=30)
            lock.acquire()
            self.assertIn(f"process {os.getpid()} on ",
                          pathlib.Path(out, output_lock.LOCK_NAME).read_text())
            lock.release()


if __name__ == "__main__":
    unittest.main()
