# Configuration: defaults, checks, tool paths and the list of sets.

import math
import os
import sys

from snakemake.exceptions import WorkflowError

DEFAULTS = {
    "covar": [],
    "cv_maf": 0.05,
    "rv_maf": 0.01,
    "missing": "impute",
    "chunk_size": 100,
    "bin_dir": None,
    "threads": 1,
    "plot_sets": [],
    "top_sets": 25,
}
for key, value in DEFAULTS.items():
    config.setdefault(key, value)

for key in ("vcf", "pheno", "trait", "out"):
    if not config.get(key):
        raise WorkflowError(f"config: '{key}' is required (see workflow/config.example.yaml)")
if bool(config.get("set_list")) == bool(config.get("regions")):
    raise WorkflowError("config: give exactly one of 'set_list' (NAME CHROM POS IDS lines) "
                        "and 'regions' (BED file)")
if config["missing"] not in ("impute", "drop"):
    raise WorkflowError(f"config: 'missing' is impute or drop, not {config['missing']!r}")
if isinstance(config["covar"], str):
    config["covar"] = [c for c in config["covar"].split(",") if c]
try:
    CHUNK_SIZE = int(config["chunk_size"])
    THREADS = int(config["threads"])
except (TypeError, ValueError):
    raise WorkflowError("config: 'chunk_size' and 'threads' are whole numbers")
if CHUNK_SIZE < 1 or THREADS < 1:
    raise WorkflowError("config: 'chunk_size' and 'threads' are at least 1")

OUT = str(config["out"]).rstrip("/")
SET_FILE = config.get("set_list") or config.get("regions")
SET_MODE = "--set-list" if config.get("set_list") else "--regions"


def tool(name):
    """A program from bin_dir when it is set, else from PATH."""
    if config["bin_dir"]:
        return os.path.abspath(os.path.join(str(config["bin_dir"]), name))
    return name


PREP = tool("dornel-prep")
PROGRAM = tool("DORNELsnp_RV")
# Helper scripts run with the Python that runs Snakemake (it has Snakemake's
# own modules, YAML and, from Debian, matplotlib).
PY = sys.executable
SCRIPTS = os.path.join(workflow.basedir, "scripts")


def read_set_names(path, bed):
    """Set names in file order: the first field of a set-list line, the
    fourth of a BED line.  Blank lines, comments and BED track/browser lines
    are skipped, as dornel-prep skips them."""
    names = []
    try:
        with open(path) as f:
            for number, line in enumerate(f, 1):
                fields = line.split()
                if not fields or fields[0].startswith("#") or fields[0] in ("track", "browser"):
                    continue
                if bed and len(fields) < 4:
                    raise WorkflowError(f"{path}: line {number}: a BED line needs 4 columns "
                                        "(chrom, start, end, name)")
                names.append(fields[3] if bed else fields[0])
    except OSError as e:
        raise WorkflowError(f"{path}: cannot read the set file: {e.strerror}")
    return names


SET_NAMES = read_set_names(SET_FILE, bed=SET_MODE == "--regions")
if not SET_NAMES:
    raise WorkflowError(f"{SET_FILE}: no set in the file")
NCHUNKS = math.ceil(len(SET_NAMES) / CHUNK_SIZE)
CHUNKS = [f"{i:05d}" for i in range(NCHUNKS)]
PLOT_SETS = [str(s) for s in (config["plot_sets"] or [])]
unknown = sorted(set(PLOT_SETS) - set(SET_NAMES))
if unknown:
    raise WorkflowError(f"config: plot_sets names sets that are not in {SET_FILE}: "
                        + ", ".join(unknown))


wildcard_constraints:
    chunk=r"\d{5}",
    set=r"[^/]+",
