# Step 2: one job per chunk of chunk_size sets runs DORNELsnp_RV in each set's
# folder (OUT/sets/NAME/report.txt and the results table results.tsv, with
# the permutation p-value of the burden terms) and writes one status line per
# set to OUT/runs/chunkNNNNN.tsv.  A set that prep marked as not analysable,
# or that the program refuses, is recorded with its reason and the job goes
# on.  The job's threads reach the program through OMP_NUM_THREADS; they do
# not change a result, the permutation settings do (params: B, R, the seed,
# and the null model, resampling scheme, blocks and trait transform, passed
# to the program word by word with --program-option).  Paths are
# given as --option=VALUE, so that one starting with '-' is not taken for an
# option.


rule run_chunk:
    input:
        f"{OUT}/sets/sets.tsv",
    output:
        f"{OUT}/runs/chunk{{chunk}}.tsv",
    log:
        f"{OUT}/logs/chunk{{chunk}}.log",
    benchmark:
        f"{OUT}/benchmarks/chunk{{chunk}}.tsv"
    threads: THREADS
    resources:
        runtime=60,
        mem_mb=2000,
    params:
        dir=f"{OUT}/sets",
        size=CHUNK_SIZE,
        permutations=RUN_SETTINGS["permutations"],
        perm_stop=RUN_SETTINGS["perm_stop"],
        seed=RUN_SETTINGS["seed"],
        resampling=[f"--program-option={a}" for a in RESAMPLING_ARGS],
    shell:
        "OMP_NUM_THREADS={threads} {JOB}.run_sets --sets-tsv={input:q}"
        " --sets-dir={params.dir:q} --chunk {wildcards.chunk} --chunk-size {params.size:q}"
        " --program={PROGRAM:q} --permutations {params.permutations:q}"
        " --perm-stop {params.perm_stop:q} --seed {params.seed:q} {params.resampling:q}"
        " --out={output:q}" + LOG_ON_FAILURE
