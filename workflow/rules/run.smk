# Step 2: one job per chunk of chunk_size sets runs DORNELsnp_RV in each set's
# folder (report in OUT/sets/NAME/report.txt) and writes one status line per
# set to OUT/runs/chunkNNNNN.tsv.  A set that prep marked as not analysable,
# or that the program refuses, is recorded with its reason and the job goes
# on.  The job's threads reach the program through OMP_NUM_THREADS.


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
    shell:
        "OMP_NUM_THREADS={threads} {PY:q} {SCRIPTS:q}/run_sets.py --sets-tsv {input:q}"
        " --sets-dir {params.dir:q} --chunk {wildcards.chunk} --chunk-size {params.size}"
        " --program {PROGRAM:q} --out {output:q} 2> {log:q}"
