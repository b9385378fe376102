"""The sets of a set list or regions file, read as dornel-prep and
dornel-scan read them.

The workflow and dornel-prep must agree on every set's name and on the order
of the sets: the names become folder names (write_inputs) and words on
command lines, the order is the summary's, and a set's start places it in
its chunk.  The rule, the same as
dornel-prep's (src/prep/set_names.cpp, text_files.cpp, variant_sets.cpp):

- the file may be plain, gzip- or bgzip-compressed; a UTF-8 byte-order mark
  at its start is dropped; lines end with "\\n" or "\\r\\n" (a lone "\\r" or a
  NUL byte is refused); fields are separated by runs of spaces and tabs only;
- a blank line, or one whose first field starts with '#', is a comment; in
  a BED file so are `track` and `browser` lines, and every other line is a
  region and must parse (a header row without '#' is refused);
- a set list line is NAME CHROM POS IDS...;
- a regions file named .bed or .bed.gz is BED: chrom start end [name], the
  start 0-based and the end exclusive, and without a name the region is
  named CHROM_BEG_END (1-based, inclusive: "chr2 99 200" is chr2_100_200);
- any other regions file holds 1-based, inclusive lines CHROM POS or
  CHROM BEG END [name] (POS alone is the region POS-POS), named CHROM_BEG_END
  without a name ("chr2 100 200" is chr2_100_200);
- a name is 1 to 255 of the characters A-Z a-z 0-9 . _ -, does not start
  with '.' and is not `sets.tsv`; a name is used once.  A name may start
  with '-' (a set named `-rf` is analysed like any other): every command
  the workflow gives a set name, or a path that starts with one, ends its
  options first (`--`, or `--option=VALUE`).
"""

from __future__ import annotations

import gzip
from typing import NamedTuple

from .errors import InputError

MAX_NAME_BYTES = 255
NAME_CHARS = frozenset("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-")


def split_blanks(line: str) -> list[str]:
    """The fields of a line separated by spaces and tabs (str.split() would
    also split at a no-break space or a form feed)."""
    return [f for f in line.replace("\t", " ").split(" ") if f]


def set_name_problem(name: str) -> str | None:
    """What is wrong with a set name, or None for a good one."""
    if not name:
        return "is empty"
    size = len(name.encode("utf-8", "surrogateescape"))
    if size > MAX_NAME_BYTES:
        return f"is {size} bytes long, over {MAX_NAME_BYTES}"
    for ch in name:
        if ch not in NAME_CHARS:
            if ch == " ":
                return "holds a space"
            if "!" <= ch <= "~":
                return f"holds '{ch}'"
            return "holds the byte " + " ".join(
                f"0x{b:02x}" for b in ch.encode("utf-8", "surrogateescape"))
    if name[0] == ".":
        return "starts with '.'"
    if name == "sets.tsv":
        return "is the name of the table of sets"
    return None


def whole_number(text: str) -> bool:
    return text != "" and all("0" <= ch <= "9" for ch in text)


def read_lines(path: str) -> list[str]:
    try:
        with open(path, "rb") as f:
            data = f.read()
        if data[:2] == b"\x1f\x8b":
            data = gzip.decompress(data)
    except OSError as e:
        raise InputError(f"{path}: cannot read the set file: {e.strerror or e}")
    if data.startswith(b"\xef\xbb\xbf"):
        data = data[3:]
    if data.endswith(b"\r"):
        last = data.count(b"\n") + 1
        raise InputError(f"{path}: line {last} ends with a carriage return "
                           "alone (old Mac line ends)")
    lines = data.decode("utf-8", "surrogateescape").split("\n")
    if lines[-1] == "":
        lines.pop()
    for number, line in enumerate(lines, 1):
        if "\0" in line:
            raise InputError(f"{path}: line {number} holds a NUL byte; a text file is "
                               "expected (is it binary?)")
        if "\r" in (line[:-1] if line.endswith("\r") else line):
            raise InputError(f"{path}: line {number} ends with a carriage return alone "
                               "(old Mac line ends)")
    return [line[:-1] if line.endswith("\r") else line for line in lines]


class SetEntry(NamedTuple):
    """One set of the file.  start and end are the texts the line gives
    (a BED start 0-based, a 1-based regions line's BEG and END; None for a
    set list); first is the set's 1-based start position, by which the
    scan places a set in a chunk: a set list's POS, a BED start + 1, a
    1-based regions line's BEG."""
    name: str
    chrom: str
    start: str | None
    end: str | None
    first: int


def is_bed_name(path: str) -> bool:
    """A regions file is BED when its name ends in .bed or .bed.gz."""
    return str(path).endswith((".bed", ".bed.gz"))


def bed_entry(fields: list[str], where: str) -> SetEntry:
    if len(fields) < 3:
        raise InputError(f"{where}: expected chrom, start, end (whole numbers) and "
                         f"name, but found {len(fields)} field"
                         + ("" if len(fields) == 1 else "s"))
    if not (whole_number(fields[1]) and whole_number(fields[2])):
        raise InputError(f"{where}: start {fields[1]!r} and end {fields[2]!r} must be "
                         "whole numbers (a header line starts with #, track or browser)")
    if int(fields[2]) <= int(fields[1]):
        raise InputError(f"{where}: end {fields[2]} is not after start {fields[1]}")
    name = (fields[3] if len(fields) >= 4
            else f"{fields[0]}_{int(fields[1]) + 1}_{int(fields[2])}")
    return SetEntry(name, fields[0], fields[1], fields[2], int(fields[1]) + 1)


def region_entry(fields: list[str], where: str) -> SetEntry:
    """A line CHROM POS or CHROM BEG END [name] of a regions file not named
    .bed: 1-based, inclusive."""
    if len(fields) < 2:
        raise InputError(f"{where}: expected CHROM POS or CHROM BEG END (1-based, inclusive; "
                         "a file named .bed is BED), but found 1 field")
    beg = fields[1]
    end = fields[2] if len(fields) >= 3 else fields[1]
    if not (whole_number(beg) and whole_number(end)):
        what = (f"BEG {fields[1]!r} and END {fields[2]!r}" if len(fields) >= 3
                else f"POS {fields[1]!r}")
        raise InputError(f"{where}: {what} must be whole numbers (a line starting with # is "
                         "a comment; a file named .bed is BED)")
    if int(beg) < 1:
        raise InputError(f"{where}: position {int(beg)}; positions start at 1 (a file named "
                         ".bed is BED, from 0)")
    if int(end) < int(beg):
        raise InputError(f"{where}: END {int(end)} is before BEG {int(beg)}")
    name = fields[3] if len(fields) >= 4 else f"{fields[0]}_{int(beg)}_{int(end)}"
    return SetEntry(name, fields[0], beg, end, int(beg))


def read_set_file(path: str, bed: bool) -> list[SetEntry]:
    """The sets of a set list (bed false) or a regions file (bed true, BED
    or 1-based by the file's name), in file order."""
    sets, seen = [], {}
    bed_format = bed and is_bed_name(path)
    for number, line in enumerate(read_lines(path), 1):
        fields = split_blanks(line)
        if not fields or fields[0].startswith("#"):
            continue
        where = f"{path}: line {number}"
        if bed_format:
            if fields[0] in ("track", "browser"):
                continue
            entry = bed_entry(fields, where)
        elif bed:
            entry = region_entry(fields, where)
        else:
            if len(fields) < 3:
                raise InputError(f"{where}: expected SETNAME CHROM POS ID1,ID2,... but "
                                   f"found {len(fields)} fields")
            if not whole_number(fields[2]):
                raise InputError(f"{where}: POS {fields[2]!r} is not a whole number")
            entry = SetEntry(fields[0], fields[1], None, None, int(fields[2]))
        name = entry.name
        problem = set_name_problem(name)
        if problem:
            raise InputError(f"{where}: set name {name!r} {problem}; a set name is a folder "
                               f"name: 1 to {MAX_NAME_BYTES} of the characters A-Z a-z 0-9 . _ -, "
                               "not starting with .")
        if name in seen:
            raise InputError(f"{where}: set name {name!r} is already used (line "
                               f"{seen[name]})")
        seen[name] = number
        sets.append(entry)
    return sets
