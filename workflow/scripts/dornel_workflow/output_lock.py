"""The lock that keeps a second workflow off an output folder.

Snakemake locks the outputs it is making within one working folder
(.snakemake/locks); two workflows started from two working folders with the
same `out` would both run, and the last to finish would win.  The workflow
therefore holds OUT/.dornel-workflow.lock for the whole run: an exclusive
flock(2) on the file, taken by the Snakemake process that schedules the jobs
and kept until it exits (the kernel drops it when the process ends, however
it ends, so a killed run leaves no stale lock).  The file itself stays; it
names the holder (process, host, working folder, start time), which the
message to a second workflow repeats.
"""

from __future__ import annotations

import fcntl
import os
import socket
import time

from .errors import InputError

LOCK_NAME = ".dornel-workflow.lock"


class OutputLock:
    """The lock on one output folder, held from acquire() until release()
    or the end of the process."""

    def __init__(self, folder: str) -> None:
        self.folder = folder
        self.path = os.path.join(folder, LOCK_NAME)
        self.fd: int | None = None

    def acquire(self) -> None:
        """Takes the lock, or raises InputError naming the workflow that
        holds it."""
        os.makedirs(self.folder, exist_ok=True)
        fd = os.open(self.path, os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o644)
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            holder = os.pread(fd, 4096, 0).decode("utf-8", "replace").strip()
            os.close(fd)
            raise InputError(
                f"{self.folder}: another workflow is writing this output folder"
                + (f" ({holder})" if holder else "")
                + "; wait until it ends, or give this run another 'out'") from None
        except OSError as e:
            os.close(fd)
            raise InputError(f"{self.path}: cannot lock the output folder: {e.strerror}") \
                from None
        holder = (f"process {os.getpid()} on {socket.gethostname()}, working folder "
                  f"{os.getcwd()}, since {time.strftime('%Y-%m-%d %H:%M:%S %z')}")
        os.ftruncate(fd, 0)
        os.pwrite(fd, (holder + "\n").encode("utf-8", "surrogateescape"), 0)
        self.fd = fd

    def release(self) -> None:
        if self.fd is not None:
            os.close(self.fd)     # closing the file drops the lock
            self.fd = None
