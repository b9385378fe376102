"""Files written whole under a temporary name, and the signals that must not
leave such a name behind.

Every output of the workflow's jobs is written under NAME.PID.partial (PID
the writing process) and renamed into place, so that a file under its own
name is complete and two processes writing one file do not mix their
bytes.  A job stopped by SIGTERM, SIGINT or SIGHUP unwinds (stop_on_signals)
and removes its temporary files on the way out; the temporary files of a
process that was killed outright are removed by the next run of the
workflow, which holds the output folder's lock and so knows that no job of
its own or of another workflow is writing (remove_stale_partials).
"""

from __future__ import annotations

import os
import re
import signal
import sys
from types import FrameType

from .tsv import ENCODING, ERRORS

# NAME.PID.partial, and what DORNELsnp_RV makes beside its results table
# when that table is itself such a name: its run record NAME.PID.partial.log
# and its temporary files (NAME.PID.partial.tmp.HOST.PID.XXXXXX, and the
# same for the record).
PARTIAL = re.compile(r"\.[0-9]+\.partial(\.log)?(\.tmp\..+)?$")
STOP_SIGNALS = (signal.SIGTERM, signal.SIGINT, signal.SIGHUP)


def own_name(path: str) -> str:
    """The temporary name of path for this process."""
    return f"{path}.{os.getpid()}.partial"


def remove(path: str) -> None:
    """Removes a file that may not exist."""
    try:
        os.remove(path)
    except FileNotFoundError:
        pass


def write_whole(path: str, text: str) -> None:
    """Writes text to path under this process's temporary name, then renames
    it into place; the temporary file is gone whatever happens."""
    partial = own_name(path)
    try:
        with open(partial, "w", encoding=ENCODING, errors=ERRORS) as f:
            f.write(text)
        os.replace(partial, path)
    finally:
        remove(partial)


def _stop(signum: int, _frame: FrameType | None) -> None:
    # SystemExit unwinds the job: the finally clauses remove its temporary
    # files and stop the program it runs, and the exit status tells the
    # signal as a shell does.
    raise SystemExit(128 + signum)


def stop_on_signals() -> None:
    """Makes SIGTERM, SIGINT and SIGHUP end the process by unwinding it."""
    for s in STOP_SIGNALS:
        signal.signal(s, _stop)


def remove_stale_partials(folder: str, depth: int = 3) -> list[str]:
    """Removes the temporary files (PARTIAL) under folder, down to `depth`
    levels of folders (OUT/plots/sets/NAME.png.PID.partial is at depth 2);
    returns their paths.  Only for a caller that holds the output lock."""
    removed: list[str] = []

    def walk(path: str, level: int) -> None:
        try:
            entries = list(os.scandir(path))
        except OSError:
            return
        for e in entries:
            if e.is_dir(follow_symlinks=False):
                if level < depth:
                    walk(e.path, level + 1)
            elif PARTIAL.search(e.name):
                try:
                    os.remove(e.path)
                    removed.append(e.path)
                except OSError as err:
                    print(f"cannot remove the stale temporary file {e.path}: "
                          f"{err.strerror}", file=sys.stderr)
    walk(folder, 0)
    return removed
