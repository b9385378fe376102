"""The one reader of the tab-separated tables the workflow passes between
its steps (dornel-prep's sets.tsv and variants.tsv, the program's results
tables, the chunk tables, summary.tsv), and their one writer.

A table is a header line and rows with as many tab-separated fields as the
header; a line ends with "\\n".  A header that is not the expected one, a
required column that is missing or a row of another width raises InputError
naming the file and line.  Bytes that are not UTF-8 are kept as they are
(surrogate escapes) and written back unchanged.
"""

from __future__ import annotations

import gzip
from collections.abc import Iterable, Sequence
from dataclasses import dataclass

from .errors import InputError

ENCODING = "utf-8"
ERRORS = "surrogateescape"


@dataclass
class Table:
    """A table read by read_table: its header, its rows as {column: text}
    and the line number of each row in the file (the header is line 1)."""
    path: str
    header: list[str]
    rows: list[dict[str, str]]
    lines: list[int]


def shown(fields: list[str], limit: int = 120) -> str:
    """Fields as a message shows them: joined by blanks, cut at `limit`."""
    text = " ".join(fields)
    return text if len(text) <= limit else text[:limit] + " ..."


def read_table(path: str, header: Sequence[str] | None = None,
               required: Iterable[str] = ()) -> Table:
    """Reads a whole table.  header: the exact header expected, or None for
    any header holding the columns of `required`.  A name ending in .gz is
    read through gzip (one member or a series of them, as dornel-scan
    writes its results table)."""
    opener = gzip.open if str(path).endswith(".gz") else open
    with opener(path, "rt", encoding=ENCODING, errors=ERRORS, newline="\n") as f:
        found = f.readline().rstrip("\n").split("\t")
        if header is not None and found != list(header):
            raise InputError(f"{path}: line 1: expected the header {' '.join(header)}, "
                             f"found {shown(found)}")
        missing = [c for c in required if c not in found]
        if missing:
            raise InputError(f"{path}: line 1: expected a header with the column"
                             f"{'s' if len(missing) > 1 else ''} {', '.join(missing)}, "
                             f"found {shown(found)}")
        rows, lines = [], []
        for number, line in enumerate(f, 2):
            fields = line.rstrip("\n").split("\t")
            if len(fields) != len(found):
                raise InputError(f"{path}: line {number}: expected {len(found)} "
                                 f"tab-separated fields, found {len(fields)}")
            rows.append(dict(zip(found, fields)))
            lines.append(number)
    return Table(str(path), found, rows, lines)


def format_table(header: Sequence[str], rows: Iterable[Sequence[str]]) -> str:
    """The text of a table: the header, then one line per row."""
    return "".join("\t".join(fields) + "\n" for fields in [list(header), *rows])
