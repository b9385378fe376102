"""dornel_workflow.input_manifest.check_set_inputs against manifests written by dornel-prep
(when it is built) and by hand; the sums of the hand-made manifest come from
hashlib, an implementation independent of dornel-prep's."""

import hashlib
import os
import subprocess
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))

from dornel_workflow import input_manifest
from dornel_workflow.errors import InputError

PAR = b"6 1 1 0\n"
PED = b"1 2 3 1\n2 2 4 0\n3 1 5 2\n4 1 2 1\n5 2 3 0\n6 1 1 1\n"


def manifest_for(par, ped):
    return (
        "# written by hand\n"
        f"# size {len(par)} readin.par\n# size {len(ped)} readin.ped\n"
        f"{hashlib.sha256(par).hexdigest()}  readin.par\n"
        f"{hashlib.sha256(ped).hexdigest()}  readin.ped\n")


class CheckSetInputs(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def put(self, name, data):
        with open(os.path.join(self.dir, name), "wb") as f:
            f.write(data)

    def test_matching_pair_passes_and_each_fault_is_named(self):
        # (what is changed, the text the message must hold)
        cases = [
            (None, None),
            ({"readin.ped": PED[:-8]}, "readin.ped: 40 bytes, but inputs.sha256 says 48"),
            ({"readin.par": b"6 1 0 1\n"}, "readin.par: its SHA-256 differs"),
            ({"readin.ped": PED.replace(b"5 2", b"5 1")}, "readin.ped: its SHA-256 differs"),
            ({"inputs.sha256": b"# size 8 readin.par\n"}, "no size and SHA-256 for readin.par"),
            ({"inputs.sha256": b"# size x readin.par\n"}, "line 1: expected '# size BYTES NAME'"),
            ({"inputs.sha256": b"abc readin.par\n"}, "line 1: expected 'SHA256  NAME'"),
        ]
        for change, message in cases:
            with self.subTest(change=change):
                files = {"readin.par": PAR, "readin.ped": PED,
                         "inputs.sha256": manifest_for(PAR, PED).encode()}
                files.update(change or {})
                for name, data in files.items():
                    self.put(name, data)
                if message is None:
                    input_manifest.check_set_inputs(self.dir)
                else:
                    with self.assertRaises(InputError) as caught:
                        input_manifest.check_set_inputs(self.dir)
                    self.assertIn(message, str(caught.exception))

    def test_missing_files_are_named(self):
        self.put("readin.par", PAR)
        with self.assertRaisesRegex(InputError, "inputs.sha256: cannot read"):
            input_manifest.check_set_inputs(self.dir)
        self.put("inputs.sha256", manifest_for(PAR, PED).encode())
        with self.assertRaisesRegex(InputError, "readin.ped: cannot read"):
            input_manifest.check_set_inputs(self.dir)

    def test_manifest_written_by_dornel_prep(self):
        # dornel-prep's own manifest passes; a readin.ped from another run
        # beside its readin.par does not.
        prep = os.path.join(os.environ.get("DORNEL_BIN_DIR", ""), "dornel-prep")
        if os.environ.get("DORNEL_HAS_PREP") not in ("1", "ON", "TRUE") or not os.path.exists(prep):
            self.skipTest("dornel-prep is not built")
        e2e = os.path.join(ROOT, "tests", "prep", "e2e")
        common = [prep, "--vcf", os.path.join(e2e, "cohort.vcf"), "--pheno",
                  os.path.join(e2e, "pheno.txt"), "--trait", "bmi", "--region",
                  "chr7:1000-9000"]
        for out, covar in (("a", "age"), ("b", "age,sex")):
            subprocess.run(common + ["--covar", covar, "--out", os.path.join(self.dir, out)],
                           check=True, stderr=subprocess.DEVNULL)
        input_manifest.check_set_inputs(os.path.join(self.dir, "a"))
        os.replace(os.path.join(self.dir, "b", "readin.ped"),
                   os.path.join(self.dir, "a", "readin.ped"))
        with self.assertRaisesRegex(InputError, "readin.ped: "):
            input_manifest.check_set_inputs(os.path.join(self.dir, "a"))


if __name__ == "__main__":
    unittest.main()
