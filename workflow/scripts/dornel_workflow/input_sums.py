"""Sizes and SHA-256 sums of the scan's inputs (the job input_sums), for the
run record OUT/run.log.

  python3 -m dornel_workflow.input_sums --out OUT/inputs.sha256 -- FILE...

The table has the form of dornel-prep's manifests: "# size BYTES PATH"
lines, then "SHA256  PATH" lines as sha256sum writes them (sha256sum -c
checks the files against it).  The job runs beside dornel-prep and again
only when an input changes.
"""

from __future__ import annotations

import argparse
import sys

from .errors import InputError
from .files import stop_on_signals, write_whole
from .input_manifest import file_digest


def sums_text(paths: list[str]) -> str:
    sized, summed = [], []
    for path in paths:
        size, digest = file_digest(path)
        sized.append(f"# size {size} {path}\n")
        summed.append(f"{digest}  {path}\n")
    return "".join(sized + summed)


def main(argv: list[str] | None = None) -> None:
    p = argparse.ArgumentParser(prog="python3 -m dornel_workflow.input_sums",
                                description=__doc__.splitlines()[0])
    p.add_argument("--out", required=True)
    p.add_argument("files", nargs="+")
    a = p.parse_args(argv)
    stop_on_signals()
    try:
        write_whole(a.out, sums_text(a.files))
    except (InputError, OSError) as e:
        sys.exit(f"input_sums: {e}")


if __name__ == "__main__":
    main()
