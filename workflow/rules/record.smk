# The run's lock and record.  While Snakemake runs the jobs, its process
# holds the lock of OUT (dornel_workflow.output_lock): a second workflow on
# the same output folder, from another working folder, stops at its start
# with a message naming the first.  With the lock held, the temporary files
# that killed jobs left behind (NAME.PID.partial) are removed, and the run's
# record is appended to OUT/run.log (dornel_workflow.run_record): versions,
# command line, working folder, start and end time, cores and threads, the
# configuration, and the inputs' sizes and SHA-256 from OUT/inputs.sha256
# (the job input_sums, which runs beside the chunks and again only when an
# input changes).  Dry runs and reports take no lock and write no record.

import time as _time

import snakemake as _snakemake_package

from scripts.dornel_workflow import files as _files, output_lock, run_record

_LOCK = output_lock.OutputLock(OUT)
_STARTED = []
_INPUTS = {"vcf": config["vcf"], "pheno": config["pheno"],
           ("set_list" if SET_MODE == "--set-list" else "regions"): SET_FILE}


rule input_sums:
    input:
        list(_INPUTS.values()),
    output:
        f"{OUT}/inputs.sha256",
    log:
        f"{OUT}/logs/input_sums.log",
    resources:
        runtime=120,
        mem_mb=200,
    shell:
        "{JOB}.input_sums --out={output:q} -- {input:q}" + LOG_ON_FAILURE


def _start_run():
    try:
        _LOCK.acquire()
    except InputError as e:
        raise WorkflowError(str(e))
    for path in _files.remove_stale_partials(OUT):
        print(f"removed {path}, left by a job that was killed", file=sys.stderr)
    _STARTED.append(_time.time())
    try:
        cores = workflow.cores
    except WorkflowError:       # a cluster run gives --jobs, not --cores
        cores = None
    run_record.append(OUT, run_record.start_record(
        [SCAN], sys.argv, _snakemake_package.__version__, cores,
        workflow.nodes, THREADS, config))


def _end_run(outcome):
    if _STARTED:
        run_record.append(OUT, run_record.end_record(OUT, outcome, _STARTED[0], _INPUTS))
    _LOCK.release()


onstart:
    _start_run()


onsuccess:
    _end_run("ok")


onerror:
    _end_run("failed")
