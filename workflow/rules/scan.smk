# Step 1: one job per chunk (a region holding the starts of up to chunk_size
# sets, see dornel_workflow.chunks) runs dornel-scan --chunk REGION, which
# reads the genotypes of the region once and analyses each of its sets in
# memory on the job's threads: OUT/chunks/chunkNNNNN.results.tsv.gz (every
# row of every set), .sets.tsv (one row per set, the summary's columns) and
# .log.  With write_inputs: true it also writes each set's input folder,
# OUT/inputs/chunkNNNNN/NAME/, as dornel-prep does.  Every setting of the
# input and of the permutations is a param (a change reruns the chunks), and
# every value reaches the command quoted; the null model, resampling
# scheme, blocks and trait transform only when not at their defaults.  The
# threads do not change a
# result: a set's permutations start from its own seed (SHA-256 of
# "SEED:NAME").  When the job fails, dornel-scan's message is shown on the
# console.


rule scan_chunk:
    input:
        vcf=config["vcf"],
        pheno=config["pheno"],
        sets=SET_FILE,
    output:
        results=f"{OUT}/chunks/chunk{{chunk}}.results.tsv.gz",
        sets=f"{OUT}/chunks/chunk{{chunk}}.sets.tsv",
        log=f"{OUT}/chunks/chunk{{chunk}}.log",
        inputs=[directory(f"{OUT}/inputs/chunk{{chunk}}")] if WRITE_INPUTS else [],
    log:
        f"{OUT}/logs/chunk{{chunk}}.log",
    benchmark:
        f"{OUT}/benchmarks/chunk{{chunk}}.tsv"
    threads: THREADS
    resources:
        runtime=240,
        mem_mb=4000,
    params:
        region=lambda wildcards: CHUNK_REGION[wildcards.chunk],
        trait=PREP_SETTINGS["trait"],
        covar=(["--covar", ",".join(PREP_SETTINGS["covar"])] if PREP_SETTINGS["covar"]
               else []),
        cv_maf=PREP_SETTINGS["cv_maf"],
        rv_maf=PREP_SETTINGS["rv_maf"],
        missing=PREP_SETTINGS["missing"],
        missing_code=(["--missing-code", ",".join(PREP_SETTINGS["missing_code"])]
                      if PREP_SETTINGS["missing_code"] else []),
        dosage=["--dosage", "DS"] if PREP_SETTINGS["dosage"] else [],
        haploid=PREP_SETTINGS["haploid"],
        mode=SET_MODE,
        permutations=RUN_SETTINGS["permutations"],
        perm_stop=RUN_SETTINGS["perm_stop"],
        seed=RUN_SETTINGS["seed"],
        resampling=RESAMPLING_ARGS,
        write_inputs=lambda wildcards: (
            ["--write-inputs", f"{OUT}/inputs/chunk{wildcards.chunk}", "--force"]
            if WRITE_INPUTS else []),
        prefix=f"{OUT}/chunks/chunk{{chunk}}",
    shell:
        "{SCAN:q} --vcf {input.vcf:q} --pheno {input.pheno:q} --trait {params.trait:q}"
        " {params.covar:q} {params.mode} {input.sets:q} --chunk {params.region:q}"
        " --cv-maf {params.cv_maf:q} --rv-maf {params.rv_maf:q} --missing {params.missing:q}"
        " {params.missing_code:q} {params.dosage:q} --haploid {params.haploid:q}"
        " --permutations {params.permutations:q} --perm-stop {params.perm_stop:q}"
        " --seed {params.seed:q} {params.resampling:q} --threads {threads}"
        " {params.write_inputs:q}"
        " --out {params.prefix:q}"
        + log_on_failure("grep -q -e --missing-code {log:q} && echo 'the configuration gives"
                         " dornel-scan --missing-code as missing_code, e.g. missing_code: [-9]'"
                         " >&2; ")
