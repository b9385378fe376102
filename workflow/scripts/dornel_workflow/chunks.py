"""The genomic chunks of a scan: each a region CHROM:BEG-END of one
chromosome that holds the starts of up to chunk_size sets, so that
`dornel-scan --chunk REGION` on every chunk analyses each set exactly once.

A set's start is its 1-based first position (set_names.SetEntry.first: a
set list's POS, a BED start + 1).  The sets of a chromosome are taken in
the order of their starts and cut into runs of chunk_size; a run is
extended past chunk_size while the next set starts where its last one
does, since one region cannot part two sets with the same start.  A
chunk's region runs from its first set's start to its last one's, so the
regions of a chromosome are disjoint.  Chromosomes come in the order they
first appear in the set file.
"""

from __future__ import annotations

from typing import NamedTuple

from .errors import InputError
from .set_names import SetEntry


class Chunk(NamedTuple):
    chrom: str
    beg: int
    end: int
    sets: tuple[str, ...]

    @property
    def region(self) -> str:
        """The region as dornel-scan's --chunk takes it."""
        return f"{self.chrom}:{self.beg}-{self.end}"


def make_chunks(entries: list[SetEntry], size: int) -> list[Chunk]:
    """The chunks of the sets, in chromosome order, then by start."""
    if size < 1:
        raise InputError(f"config: 'chunk_size': {size}; at least 1 set per job")
    by_chrom: dict[str, list[SetEntry]] = {}
    for entry in entries:
        if ":" in entry.chrom:
            raise InputError(f"set {entry.name}: chromosome {entry.chrom!r} holds ':', which "
                             "a region CHROM:BEG-END cannot name")
        by_chrom.setdefault(entry.chrom, []).append(entry)
    chunks = []
    for chrom, sets in by_chrom.items():
        sets = sorted(sets, key=lambda e: e.first)     # stable: file order among equals
        run: list[SetEntry] = []
        for i, entry in enumerate(sets):
            run.append(entry)
            following = sets[i + 1] if i + 1 < len(sets) else None
            if following is None or (len(run) >= size and following.first != entry.first):
                chunks.append(Chunk(chrom, run[0].first, run[-1].first,
                                    tuple(e.name for e in run)))
                run = []
    return chunks
