"""OUT/run.log: a record of each run of the workflow, appended to.

A run's record starts when Snakemake starts its jobs (start_record: the
versions of the programs, of Snakemake and of Python, the command line,
the working folder, the host, the start time, the cores and threads, the
configuration as the run used it) and ends when the run ends (end_record:
the end time, the outcome, and each input's path, size and SHA-256 from
OUT/inputs.sha256, the table of the job input_sums).  A run that is killed
outright leaves its start without an end.  The lines are "key: value",
records are separated by an empty line.
"""

from __future__ import annotations

import json
import os
import platform
import shlex
import socket
import subprocess
import time
from collections.abc import Sequence
from typing import Any

RUN_LOG = "run.log"
SUMS = "inputs.sha256"


def now() -> str:
    return time.strftime("%Y-%m-%dT%H:%M:%S%z")


def program_version(program: str) -> str:
    """The first line of `program --version`, or why there is none."""
    try:
        proc = subprocess.run([program, "--version"], capture_output=True, text=True,
                              timeout=30)
    except (OSError, subprocess.TimeoutExpired) as e:
        return f"{program}: no version ({getattr(e, 'strerror', None) or e})"
    lines = (proc.stdout or proc.stderr).splitlines()
    return lines[0].strip() if proc.returncode == 0 and lines else \
        f"{program}: no version (exit status {proc.returncode})"


def start_record(programs: Sequence[str], argv: Sequence[str], snakemake_version: str,
                 cores: Any, nodes: Any, threads: int, config: dict[str, Any]) -> str:
    lines = [f"run started: {now()}",
             f"command: {shlex.join(argv)}",
             f"working folder: {os.getcwd()}",
             f"host: {socket.gethostname()}",
             "versions: " + "; ".join([program_version(p) for p in programs]
                                      + [f"snakemake {snakemake_version}",
                                         f"Python {platform.python_version()}"]),
             f"programs: {', '.join(programs)}",
             "threads: " + ", ".join(([f"--cores {cores}"] if cores else [])
                                     + ([f"--jobs {nodes}"] if nodes else [])
                                     + [f"{threads} per analysis job (config threads)"]),
             "config: " + json.dumps(config, sort_keys=True, default=str)]
    return "\n".join(lines) + "\n"


def input_lines(out: str, inputs: dict[str, str]) -> list[str]:
    """One line per input, "input KEY: PATH, BYTES bytes, sha256 HEX", from
    OUT/inputs.sha256 when that table is newer than the input and names it."""
    sums_path = os.path.join(out, SUMS)
    sizes, sums = {}, {}
    try:
        made = os.path.getmtime(sums_path)
        with open(sums_path, encoding="utf-8", errors="surrogateescape") as f:
            for line in f:
                line = line.rstrip("\n")
                if line.startswith("# size "):
                    _, _, size, path = line.split(" ", 3)
                    sizes[path] = size
                elif "  " in line:
                    digest, path = line.split("  ", 1)
                    sums[path] = digest
    except (OSError, ValueError):
        made = None
    lines = []
    for key, path in inputs.items():
        try:
            current = made is not None and os.path.getmtime(path) <= made
        except OSError:
            current = False
        if current and path in sizes and path in sums:
            lines.append(f"input {key}: {path}, {sizes[path]} bytes, sha256 {sums[path]}")
        else:
            lines.append(f"input {key}: {path}, not summed (the run ended before {SUMS} "
                         "was made for it)")
    return lines


def end_record(out: str, outcome: str, started: float, inputs: dict[str, str]) -> str:
    lines = [f"run ended: {now()}, {outcome}, after {time.time() - started:.1f} s",
             *input_lines(out, inputs)]
    return "\n".join(lines) + "\n\n"


def append(out: str, text: str) -> None:
    """Adds text to OUT/run.log (one write, appended)."""
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, RUN_LOG), "a", encoding="utf-8",
              errors="surrogateescape") as f:
        f.write(text)
