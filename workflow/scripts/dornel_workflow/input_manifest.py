"""Checks a set folder's readin.par and readin.ped against inputs.sha256,
the manifest dornel-prep writes beside them: the size in bytes of each file
(comment lines "# size BYTES NAME") and its SHA-256 (lines "HEX  NAME", as
sha256sum writes them).  A pair that is not the one dornel-prep wrote (a
file replaced, cut or mixed with another run's) is refused before the
analysis program reads it, which would otherwise read the counts of one
over the numbers of another."""

from __future__ import annotations

import hashlib
import os

from .errors import InputError

MANIFEST = "inputs.sha256"
FILES = ("readin.par", "readin.ped")


def read_manifest(path: str) -> dict[str, tuple[int, str]]:
    """{name: (size, sha256)} from a manifest; raises InputError when a
    line does not parse or a file of FILES is not described."""
    sizes: dict[str, int] = {}
    sums: dict[str, str] = {}
    try:
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
    except OSError as e:
        raise InputError(f"{path}: cannot read the manifest: {e.strerror}") from None
    except UnicodeDecodeError:
        raise InputError(f"{path}: the manifest is not text") from None
    for number, line in enumerate(lines, 1):
        if line.startswith("# size "):
            fields = line.split()
            if len(fields) != 4 or not fields[2].isdigit():
                raise InputError(f"{path}: line {number}: expected '# size BYTES NAME'")
            sizes[fields[3]] = int(fields[2])
        elif line.startswith("#") or not line.strip():
            continue
        else:
            digest, sep, name = line.partition("  ")
            if not sep or len(digest) != 64 or any(c not in "0123456789abcdef" for c in digest):
                raise InputError(f"{path}: line {number}: expected 'SHA256  NAME'")
            sums[name] = digest
    for name in FILES:
        if name not in sizes or name not in sums:
            raise InputError(f"{path}: no size and SHA-256 for {name}")
    return {name: (sizes[name], sums[name]) for name in FILES}


def file_digest(path: str) -> tuple[int, str]:
    """The size in bytes and the SHA-256 (hex) of a file; raises InputError
    when it cannot be read."""
    h = hashlib.sha256()
    size = 0
    try:
        with open(path, "rb") as f:
            for block in iter(lambda: f.read(1 << 20), b""):
                h.update(block)
                size += len(block)
    except OSError as e:
        raise InputError(f"{path}: cannot read: {e.strerror}") from None
    return size, h.hexdigest()


def check_set_inputs(folder: str) -> None:
    """Raises InputError unless readin.par and readin.ped in folder have
    the sizes and SHA-256 sums of folder/inputs.sha256."""
    expected = read_manifest(os.path.join(folder, MANIFEST))
    for name in FILES:
        path = os.path.join(folder, name)
        size, digest = expected[name]
        try:
            actual_size = os.path.getsize(path)
        except OSError as e:
            raise InputError(f"{path}: cannot read: {e.strerror}") from None
        if actual_size != size:
            raise InputError(
                f"{path}: {actual_size} bytes, but {MANIFEST} says {size}: the file is not "
                "the one dornel-prep wrote; run dornel-prep again")
        if file_digest(path)[1] != digest:
            raise InputError(
                f"{path}: its SHA-256 differs from the one in {MANIFEST}: the file is not the "
                "one dornel-prep wrote; run dornel-prep again")
