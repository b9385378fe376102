# Configuration: checked against workflow/schemas/config.schema.yaml (which
# also gives the defaults), tool paths and the list of sets.

import math
import os
import shlex
import sys

import jsonschema
import yaml
from snakemake.exceptions import WorkflowError
from snakemake.utils import validate

# The workflow's own Python, the package scripts/dornel_workflow: Snakemake
# puts the Snakefile's folder on the import path, so the package is
# scripts.dornel_workflow here; the jobs run it as dornel_workflow with
# scripts/ on PYTHONPATH (JOB below).
from scripts.dornel_workflow import set_names
from scripts.dornel_workflow.errors import InputError

SCHEMA = os.path.join(workflow.basedir, "schemas", "config.schema.yaml")


def check_config(config):
    """Validates the configuration against the schema, with one short line
    per fault instead of the validator's dump of the schema."""
    if not config.get("set_list") and not config.get("regions"):
        raise WorkflowError("config: give exactly one of 'set_list' (NAME CHROM POS IDS lines) "
                            "and 'regions' (BED file); neither is set")
    if config.get("set_list") and config.get("regions"):
        raise WorkflowError("config: give exactly one of 'set_list' (NAME CHROM POS IDS lines) "
                            "and 'regions' (BED file), not both")
    try:
        validate(config, SCHEMA)
    except WorkflowError:
        # The same validation again, for the first fault in one line.
        with open(SCHEMA) as f:
            schema = yaml.safe_load(f)
        errors = sorted(jsonschema.Draft7Validator(schema).iter_errors(config),
                        key=lambda e: [str(p) for p in e.absolute_path])
        if not errors:
            raise
        error = errors[0]
        where = "/".join(str(p) for p in error.absolute_path)
        if error.validator == "additionalProperties":
            known = ", ".join(sorted(schema["properties"]))
            raise WorkflowError(f"config: {error.message}; the keys are {known} "
                                "(see workflow/config.example.yaml)")
        if not where:
            raise WorkflowError(f"config: {error.message} (see workflow/config.example.yaml)")
        raise WorkflowError(f"config: '{where}': {error.message}")


check_config(config)
if isinstance(config["covar"], str):
    config["covar"] = [c for c in config["covar"].split(",") if c]
for key in ("chunk_size", "threads", "permutations", "perm_stop", "seed", "top_sets"):
    config[key] = int(config[key])     # 1000000.0 from YAML is a whole number too
if config["rv_maf"] > config["cv_maf"]:
    raise WorkflowError(f"config: rv_maf {config['rv_maf']} is above cv_maf "
                        f"{config['cv_maf']}; a rare variant cannot be commoner than a common one")

CHUNK_SIZE = config["chunk_size"]
THREADS = config["threads"]
OUT = str(config["out"]).rstrip("/") or "/"
SET_FILE = config.get("set_list") or config.get("regions")
SET_MODE = "--set-list" if config.get("set_list") else "--regions"


def tool(name):
    """A program from bin_dir when it is set, else from PATH."""
    if config["bin_dir"]:
        return os.path.abspath(os.path.join(str(config["bin_dir"]), name))
    return name


PREP = tool("dornel-prep")
PROGRAM = tool("DORNELsnp_RV")
# The jobs of the package run with the Python that runs Snakemake (it has
# Snakemake's own modules, YAML and, from Debian, matplotlib):
# "{JOB}.run_sets ..." in a rule is python3 -m dornel_workflow.run_sets.
PY = sys.executable
SCRIPTS = os.path.join(workflow.basedir, "scripts")
JOB = (f"PYTHONPATH={shlex.quote(SCRIPTS)}${{PYTHONPATH:+:$PYTHONPATH}} {shlex.quote(PY)}"
       " -m dornel_workflow")

# The settings each step's results depend on.  They reach the rules as
# params, so that a change reruns exactly the steps that depend on it.
PREP_SETTINGS = {"trait": config["trait"], "covar": list(config["covar"]),
                 "cv_maf": config["cv_maf"], "rv_maf": config["rv_maf"],
                 "missing": config["missing"]}
RUN_SETTINGS = {"permutations": config["permutations"], "perm_stop": config["perm_stop"],
                "seed": config["seed"]}

try:
    SET_NAMES = [s[0] for s in set_names.read_set_file(SET_FILE, bed=SET_MODE == "--regions")]
except InputError as e:
    raise WorkflowError(str(e))
if not SET_NAMES:
    raise WorkflowError(f"{SET_FILE}: no set in the file")
NCHUNKS = math.ceil(len(SET_NAMES) / CHUNK_SIZE)
CHUNKS = [f"{i:05d}" for i in range(NCHUNKS)]
PLOT_SETS = [str(s) for s in (config["plot_sets"] or [])]
unknown = sorted(set(PLOT_SETS) - set(SET_NAMES))
if unknown:
    raise WorkflowError(f"config: plot_sets names sets that are not in {SET_FILE}: "
                        + ", ".join(unknown))


# A set wildcard matches only names of the set-name rule (which allows a
# leading '-', not a leading '.').
wildcard_constraints:
    chunk=r"\d{5}",
    set=r"[A-Za-z0-9_-][A-Za-z0-9._-]{0,254}",
