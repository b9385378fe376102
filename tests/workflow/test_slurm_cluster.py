"""The scan example through the SLURM profile on a real single-node cluster.

Brings up munged, slurmctld and slurmd (Debian's munge and slurm-wlm) on
free local ports, with their key, state, spool, logs and sockets under a
temporary folder, runs the bundled scan once locally and once with
`--profile workflow/profiles/slurm`, and checks that the two summary.tsv
are byte for byte the same, that the jobs' own output went to OUT/logs and
that no job is left in the queue.  Each daemon is stopped by its PID.
Exits 77 (skipped) with the reason where the daemons cannot run (not root,
the programs missing, or the cluster not coming up).
"""

import os
import pathlib
import pwd
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
EXAMPLE = ROOT / "examples" / "scan"
SNAKEFILE = ROOT / "workflow" / "Snakefile"
PROFILE = ROOT / "workflow" / "profiles" / "slurm"
BIN_DIR = os.environ.get("DORNEL_BIN_DIR")
DAEMONS = ("mungekey", "munged", "slurmctld", "slurmd", "sbatch", "sinfo", "squeue",
           "snakemake")


def skip(reason):
    print(f"skipped: {reason}")
    sys.exit(77)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def program(name):
    return shutil.which(name, path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin")


class Cluster:
    """A one-node SLURM cluster under `folder`; clients find it through
    SLURM_CONF in `env`."""

    def __init__(self, folder):
        self.folder = folder
        self.procs = []
        folder.mkdir(mode=0o700)
        host = socket.gethostname().split(".")[0]
        for d in ("state", "spool"):
            (folder / d).mkdir(mode=0o700)
        (folder / "munge").mkdir(mode=0o711)    # clients reach the socket in it
        self.socket = folder / "munge" / "munge.socket"
        conf = folder / "slurm.conf"
        conf.write_text(f"""ClusterName=dorneltest
SlurmctldHost={host}(127.0.0.1)
SlurmctldPort={free_port()}
SlurmdPort={free_port()}
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket={self.socket}
StateSaveLocation={folder / 'state'}
SlurmdSpoolDir={folder / 'spool'}
SlurmctldPidFile={folder / 'slurmctld.pid'}
SlurmdPidFile={folder / 'slurmd.pid'}
SlurmctldLogFile={folder / 'slurmctld.log'}
SlurmdLogFile={folder / 'slurmd.log'}
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_Core_Memory
ReturnToService=2
MinJobAge=3600
SlurmdParameters=config_overrides
NodeName={host} NodeAddr=127.0.0.1 CPUs={os.cpu_count() or 1} RealMemory=16000 State=UNKNOWN
PartitionName=debug Nodes=ALL Default=YES MaxTime=INFINITE State=UP
""")
        # Snakemake 7.21 looks for the user's account with sacct -u "$USER".
        self.env = dict(os.environ, SLURM_CONF=str(conf),
                        USER=os.environ.get("USER") or pwd.getpwuid(os.getuid()).pw_name)
        self.host = host

    def start(self, *command):
        log = open(self.folder / f"{pathlib.Path(command[0]).name}.out", "w")
        proc = subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT, env=self.env)
        log.close()
        self.procs.append(proc)
        return proc

    def up(self):
        key = self.folder / "munge" / "munge.key"
        subprocess.run([program("mungekey"), "--create", f"--keyfile={key}"], check=True,
                       capture_output=True)
        self.start(program("munged"), "--foreground", "--force", f"--key-file={key}",
                   f"--socket={self.socket}", f"--pid-file={self.folder / 'munge' / 'pid'}",
                   f"--log-file={self.folder / 'munge' / 'log'}",
                   f"--seed-file={self.folder / 'munge' / 'seed'}")
        self.wait_for(lambda: self.socket.exists(), "munged did not open its socket")
        self.start(program("slurmctld"), "-D", "-i")
        time.sleep(1)
        self.start(program("slurmd"), "-D", "-N", self.host)
        self.wait_for(self.node_idle, "the node did not become idle")

    def node_idle(self):
        out = subprocess.run(["sinfo", "-h", "-o", "%T"], env=self.env, capture_output=True,
                             text=True).stdout.split()
        return out == ["idle"]

    def wait_for(self, ready, what, seconds=45):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if any(p.poll() is not None for p in self.procs):
                break
            if ready():
                return
            time.sleep(0.5)
        raise RuntimeError(f"{what}; logs in {self.folder}:\n" + self.logs())

    def logs(self):
        text = []
        for f in sorted(self.folder.glob("*.out")) + sorted(self.folder.glob("*.log")):
            text.append(f"--- {f.name}\n" + f.read_text(errors="replace")[-1500:])
        return "\n".join(text)

    def down(self):
        for proc in reversed(self.procs):      # slurmd, slurmctld, munged
            if proc.poll() is None:
                os.kill(proc.pid, signal.SIGTERM)
                try:
                    proc.wait(timeout=20)
                except subprocess.TimeoutExpired:
                    os.kill(proc.pid, signal.SIGKILL)
                    proc.wait()


def scan_config(work):
    """The bundled scan in two chunks (one per chromosome) and without
    per-set plots: five cluster jobs."""
    text = (EXAMPLE / "config.yaml").read_text()
    lines = []
    for line in text.splitlines():
        key = line.split(":")[0]
        if key in ("vcf", "pheno", "set_list"):
            line = f"{key}: {EXAMPLE / pathlib.Path(line.split(':', 1)[1].strip()).name}"
        elif key == "bin_dir":
            line = f"bin_dir: {BIN_DIR}"
        elif key == "chunk_size":
            line = "chunk_size: 26"
        elif key == "plot_sets":
            line = "plot_sets: []"
        lines.append(line)
    (work / "config.yaml").write_text("\n".join(lines) + "\n")


class SlurmCluster(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="dornel-slurm-")
        cls.folder = pathlib.Path(cls.tmp.name)
        cls.cluster = Cluster(cls.folder / "cluster")

    @classmethod
    def tearDownClass(cls):
        cls.cluster.down()
        cls.tmp.cleanup()

    def test_profile_run_matches_a_local_run(self):
        try:
            self.cluster.up()
        except (RuntimeError, OSError, subprocess.CalledProcessError) as e:
            self.cluster.down()
            self.skipTest(f"the cluster's daemons cannot run here: {e}")
        work = self.folder / "work"
        work.mkdir()
        scan_config(work)
        env = self.cluster.env
        base = ["snakemake", "-s", str(SNAKEFILE), "--configfile", "config.yaml"]
        local = subprocess.run(base + ["--cores", "2", "--config", "out=local"], cwd=work,
                               env=env, capture_output=True, text=True, timeout=600)
        self.assertEqual(local.returncode, 0, local.stderr[-3000:])
        start = time.monotonic()
        run = subprocess.run(base + ["--profile", str(PROFILE), "--config", "out=cluster"],
                             cwd=work, env=env, capture_output=True, text=True, timeout=900)
        took = time.monotonic() - start
        self.assertEqual(run.returncode, 0, run.stderr[-4000:] + self.cluster.logs())
        self.assertIn("SLURM jobid", run.stderr)          # the steps were cluster jobs
        self.assertEqual((work / "cluster" / "summary.tsv").read_bytes(),
                         (work / "local" / "summary.tsv").read_bytes())
        for rule in ("scan_chunk", "input_sums", "summary", "scan_plots"):
            self.assertTrue(list((work / "cluster" / "logs").glob(f"slurm-{rule}-*.log")),
                            f"no job output of {rule} under OUT/logs")
        # The cluster run's record names the jobs it may queue, not cores.
        record = (work / "cluster" / "run.log").read_text()
        self.assertRegex(record, r"\nthreads: --jobs \d+, 1 per analysis job")
        self.assertRegex(record, r"\nrun ended: \S+, ok, after ")
        queue = subprocess.run(["squeue", "-h"], env=env, capture_output=True, text=True)
        self.assertEqual(queue.stdout.strip(), "")
        # Five jobs of a few seconds: status checks every second, not every 33 s.
        self.assertLess(took, 240, f"the cluster run took {took:.0f} s")
        print(f"cluster run: {took:.1f} s", file=sys.stderr)


if __name__ == "__main__":
    if hasattr(os, "geteuid") and os.geteuid() != 0:
        skip("the cluster's daemons run as root here (slurmd starts the jobs)")
    missing = [d for d in DAEMONS if program(d) is None]
    if missing:
        skip("not installed: " + ", ".join(missing) + " (apt-get install slurm-wlm munge)")
    if not BIN_DIR:
        skip("DORNEL_BIN_DIR is not set (run through ctest)")
    result = unittest.main(exit=False).result
    if result.skipped and not result.failures and not result.errors:
        sys.exit(77)
    sys.exit(0 if result.wasSuccessful() else 1)
