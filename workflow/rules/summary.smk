# Step 2: the chunks' tables of sets into OUT/summary.tsv, one row per set in
# set-file order (with `testable`), and the best sets for the report page.  Values are given as --option=VALUE or after --, so that
# a path starting with '-' is not taken for an option.


rule summary:
    input:
        chunks=expand(f"{OUT}/chunks/chunk{{chunk}}.sets.tsv", chunk=CHUNKS),
        set_file=SET_FILE,
    output:
        report(f"{OUT}/summary.tsv", caption="../report/summary.rst", category="Summary"),
    log:
        f"{OUT}/logs/summary.log",
    benchmark:
        f"{OUT}/benchmarks/summary.tsv"
    params:
        mode=SET_MODE,
    shell:
        "{JOB}.summarize {params.mode}={input.set_file:q} --out={output:q}"
        " --chunks {input.chunks:q}" + LOG_ON_FAILURE


rule top_sets:
    input:
        f"{OUT}/summary.tsv",
    output:
        f"{OUT}/report/top_sets.tsv",
    params:
        n=config["top_sets"],
    shell:
        "{JOB}.top_sets --n={params.n} -- {input:q} {output:q}"
