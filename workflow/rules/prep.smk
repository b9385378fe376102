# Step 1: dornel-prep writes OUT/sets/NAME/ for every set (readin.par,
# readin.ped, variants.tsv, samples.tsv) and OUT/sets/sets.tsv, in one pass
# over the VCF or by index queries.  Every setting of the input is a param
# (a changed trait or threshold reruns the step), and every value reaches the
# command quoted.


rule prep:
    input:
        vcf=config["vcf"],
        pheno=config["pheno"],
        sets=SET_FILE,
    output:
        f"{OUT}/sets/sets.tsv",
    log:
        f"{OUT}/logs/prep.log",
    benchmark:
        f"{OUT}/benchmarks/prep.tsv"
    params:
        trait=PREP_SETTINGS["trait"],
        covar=(["--covar", ",".join(PREP_SETTINGS["covar"])] if PREP_SETTINGS["covar"]
               else []),
        cv_maf=PREP_SETTINGS["cv_maf"],
        rv_maf=PREP_SETTINGS["rv_maf"],
        missing=PREP_SETTINGS["missing"],
        mode=SET_MODE,
        dir=f"{OUT}/sets",
    resources:
        runtime=240,
        mem_mb=4000,
    shell:
        "{PREP:q} --vcf {input.vcf:q} --pheno {input.pheno:q} --trait {params.trait:q}"
        " {params.covar:q} {params.mode} {input.sets:q}"
        " --cv-maf {params.cv_maf:q} --rv-maf {params.rv_maf:q} --missing {params.missing:q}"
        " --out {params.dir:q} --force 2> {log:q}"
