"""The sets of a set list or BED file, read as dornel-prep reads them.

The workflow and dornel-prep must agree on every set's name and on the order
of the sets: the names become folder names under OUT/sets and words on
command lines, the order makes the chunks.  The rule, the same as
dornel-prep's (src/prep/set_names.cpp, text_files.cpp, variant_sets.cpp):

- the file may be plain, gzip- or bgzip-compressed; a UTF-8 byte-order mark
  at its start is dropped; lines end with "\\n" or "\\r\\n" (a lone "\\r" or a
  NUL byte is refused); fields are separated by runs of spaces and tabs only;
- a blank line, or one whose first field starts with '#', is a comment; in
  a BED file so are `track` and `browser` lines, and every other line is a
  region and must parse (a header row without '#' is refused);
- a set list line is NAME CHROM POS IDS...; a BED line is chrom start end
  [name], and without a name the region is named CHROM_BEG_END (1-based,
  inclusive: "chr2 99 200" is chr2_100_200);
- a name is 1 to 255 of the characters A-Z a-z 0-9 . _ -, does not start
  with '.' and is not `sets.tsv`; a name is used once.  A name may start
  with '-' (a set named `-rf` is analysed like any other): every command
  the workflow gives a set name, or a path that starts with one, ends its
  options first (`--`, or `--option=VALUE`).
"""

from __future__ import annotations

import gzip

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


# (name, chrom, start, end): start and end as the BED line gives them, None
# for a set list.
SetEntry = tuple[str, str, "str | None", "str | None"]


def read_set_file(path: str, bed: bool) -> list[SetEntry]:
    """(name, chrom, start, end) per set in file order: start and end as the
    BED line gives them (0-based start), None for a set list."""
    sets, seen = [], {}
    for number, line in enumerate(read_lines(path), 1):
        fields = split_blanks(line)
        if not fields or fields[0].startswith("#"):
            continue
        where = f"{path}: line {number}"
        if bed:
            if fields[0] in ("track", "browser"):
                continue
            if len(fields) < 3:
                raise InputError(f"{where}: expected chrom, start, end (whole numbers) and "
                                   f"name, but found {len(fields)} field"
                                   + ("" if len(fields) == 1 else "s"))
            if not (whole_number(fields[1]) and whole_number(fields[2])):
                raise InputError(f"{where}: start {fields[1]!r} and end {fields[2]!r} must be "
                                   "whole numbers (a header line starts with #, track or "
                                   "browser)")
            if int(fields[2]) <= int(fields[1]):
                raise InputError(f"{where}: end {fields[2]} is not after start {fields[1]}")
            name = (fields[3] if len(fields) >= 4
                    else f"{fields[0]}_{int(fields[1]) + 1}_{int(fields[2])}")
            entry = (name, fields[0], fields[1], fields[2])
        else:
            if len(fields) < 3:
                raise InputError(f"{where}: expected SETNAME CHROM POS ID1,ID2,... but "
                                   f"found {len(fields)} fields")
            name, entry = fields[0], (fields[0], fields[1], None, None)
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
