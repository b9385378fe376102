"""The genomic chunks of a scan (dornel_workflow.chunks): cut points worked
out by hand for small set files, sets that share a start kept together,
and for a larger set list the rule dornel-scan --chunk applies (a set is in
a chunk when its chromosome is the chunk's and its start lies in the
region) placing every set in exactly one chunk."""

import pathlib
import random
import tempfile
import unittest

from dornel_workflow import chunks, set_names
from dornel_workflow.errors import InputError


def entries(text, bed=False, name="sets.txt"):
    with tempfile.TemporaryDirectory() as d:
        path = pathlib.Path(d) / name
        path.write_text(text)
        return set_names.read_set_file(path, bed)


class Chunks(unittest.TestCase):
    def test_cut_points(self):
        # (what, set file, bed, chunk_size, [(region, sets)]), by hand.
        cases = [
            ("one chunk", "A 1 100 x\nB 1 200 y\n", False, 5, [("1:100-200", ("A", "B"))]),
            ("sorted by start, cut at the size", "C 1 300 x\nA 1 100 y\nB 1 200 z\n", False, 2,
             [("1:100-200", ("A", "B")), ("1:300-300", ("C",))]),
            ("chromosomes in file order", "A 2 5 x\nB 1 9 y\nC 2 1 z\n", False, 10,
             [("2:1-5", ("C", "A")), ("1:9-9", ("B",))]),
            # Two sets starting at 200 are not parted: the first chunk takes 3.
            ("a shared start stays in one chunk", "A 1 100 x\nB 1 200 y\nC 1 200 z\nD 1 300 w\n",
             False, 2, [("1:100-200", ("A", "B", "C")), ("1:300-300", ("D",))]),
            # BED starts are 0-based: the chunk starts at start + 1.
            ("BED", "1\t99\t500\tA\n1\t199\t300\tB\n", True, 1,
             [("1:100-100", ("A",)), ("1:200-200", ("B",))]),
        ]
        for what, text, bed, size, want in cases:
            with self.subTest(what):
                got = chunks.make_chunks(entries(text, bed, "s.bed" if bed else "s.txt"), size)
                self.assertEqual([(c.region, c.sets) for c in got], want)

    def test_every_set_in_exactly_one_chunk(self):
        rng = random.Random(5)
        lines = [f"S{i} chr{rng.randint(1, 3)} {rng.randint(1, 60)} v{i}\n" for i in range(400)]
        sets = entries("".join(lines))
        for size in (1, 7, 50, 400):
            with self.subTest(size=size):
                made = chunks.make_chunks(sets, size)
                for s in sets:
                    holding = [c for c in made if c.chrom == s.chrom and c.beg <= s.first <= c.end]
                    self.assertEqual(len(holding), 1, s)
                    self.assertIn(s.name, holding[0].sets)
                self.assertEqual(sorted(n for c in made for n in c.sets),
                                 sorted(s.name for s in sets))
                # At most chunk_size sets, and past that only sets that start
                # where its chunk_size-th set does.
                for c in made:
                    starts = sorted(s.first for s in sets if s.name in c.sets)
                    self.assertEqual(len(set(starts[size - 1:])), 1 if len(starts) >= size
                                     else 0, (c, starts))

    def test_refusals(self):
        with self.assertRaisesRegex(InputError, "chromosome 'HLA:1' holds ':'"):
            chunks.make_chunks(entries("A HLA:1 5 x\n"), 10)
        with self.assertRaisesRegex(InputError, "'chunk_size': 0"):
            chunks.make_chunks(entries("A 1 5 x\n"), 0)


if __name__ == "__main__":
    unittest.main()
