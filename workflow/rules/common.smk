# Configuration: checked against workflow/schemas/config.schema.yaml (which
# also gives the defaults), tool paths and the list of sets.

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
from scripts.dornel_workflow import chunks as chunk_rules, config as config_rules, set_names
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
        if error.validator == "pattern" and error.validator_value == "\\S":
            raise WorkflowError(f"config: '{where}': {error.instance!r} is blank")
        raise WorkflowError(f"config: '{where}': {error.message}")


# "age, sex" is [age, sex], 1e6 permutations are 1000000 (config_rules).
config_rules.normalize(config)
check_config(config)
_missing = config_rules.missing_inputs(config, os.getcwd())
if _missing:
    raise WorkflowError("\n".join(_missing))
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


SCAN = tool("dornel-scan")
PROGRAM = tool("DORNELsnp_RV")
WRITE_INPUTS = bool(config["write_inputs"])
# The jobs of the package run with the Python that runs Snakemake (it has
# Snakemake's own modules, YAML and, from Debian, matplotlib):
# "{JOB}.run_sets ..." in a rule is python3 -m dornel_workflow.run_sets.
PY = sys.executable



def log_on_failure(hint=""):
    """The end of a rule's command: the step's standard error goes to its
    log, and when the step fails the last lines of the log (its own
    message) are shown on the console too, then the shell command `hint`
    runs; the step's exit status is kept."""
    return " 2> {log:q} || {{ status=$?; tail -n 20 {log:q} >&2; " + hint + "exit $status; }}"


LOG_ON_FAILURE = log_on_failure()
SCRIPTS = os.path.join(workflow.basedir, "scripts")
JOB = (f"PYTHONPATH={shlex.quote(SCRIPTS)}${{PYTHONPATH:+:$PYTHONPATH}} {shlex.quote(PY)}"
       " -m dornel_workflow")

# The settings each chunk's results depend on.  They reach the rule as
# params, so that a change reruns the chunks (and what is made from them).
PREP_SETTINGS = {"trait": config["trait"], "covar": list(config["covar"]),
                 "cv_maf": config["cv_maf"], "rv_maf": config["rv_maf"],
                 "missing": config["missing"], "missing_code": list(config["missing_code"]),
                 "dosage": config["dosage"], "haploid": config["haploid"]}
RUN_SETTINGS = {"permutations": config["permutations"], "perm_stop": config["perm_stop"],
                "seed": config["seed"]}
try:
    # dornel-scan's --null-model, --resample, --perm-within COLUMN and
    # --trait-transform when not at their defaults.
    RESAMPLING_ARGS = config_rules.resampling_args(config)
except InputError as e:
    raise WorkflowError(str(e))

# The chunks: regions of up to chunk_size set starts (dornel_workflow.chunks),
# numbered in chromosome and position order; CHUNK_OF names each set's.
try:
    _SETS = set_names.read_set_file(SET_FILE, bed=SET_MODE == "--regions")
    if not _SETS:
        raise InputError(f"{SET_FILE}: no set in the file")
    _CHUNKS = chunk_rules.make_chunks(_SETS, CHUNK_SIZE)
except InputError as e:
    raise WorkflowError(str(e))
SET_NAMES = [s.name for s in _SETS]
CHUNKS = [f"{i:05d}" for i in range(len(_CHUNKS))]
CHUNK_REGION = {c: chunk.region for c, chunk in zip(CHUNKS, _CHUNKS)}
CHUNK_OF = {name: c for c, chunk in zip(CHUNKS, _CHUNKS) for name in chunk.sets}
PLOT_SETS = [str(s) for s in (config["plot_sets"] or [])]
unknown = sorted(set(PLOT_SETS) - set(SET_NAMES))
if unknown:
    raise WorkflowError(f"config: plot_sets names sets that are not in {SET_FILE}: "
                        + ", ".join(unknown))


def scan_numbers():
    """The scan's numbers for the report's captions (OUT/plots/scan_numbers.json,
    written by the job scan_plots: sets analysed, testable, left out, the
    inflation factor, tail fractions, sets with design warnings); {} before
    that job has run."""
    import json
    try:
        with open(f"{OUT}/plots/scan_numbers.json", encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


# A set wildcard matches only names of the set-name rule (which allows a
# leading '-', not a leading '.').
wildcard_constraints:
    chunk=r"\d{5}",
    set=r"[A-Za-z0-9_-][A-Za-z0-9._-]{0,254}",
