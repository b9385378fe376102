# Step 1: dornel-prep writes OUT/sets/NAME/ for every set (readin.par,
# readin.ped, variants.tsv, samples.tsv) and OUT/sets/sets.tsv, in one pass
# over the VCF or by index queries.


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
        covar=(f"--covar {','.join(config['covar'])}" if config["covar"] else ""),
        mode=SET_MODE,
        dir=f"{OUT}/sets",
    resources:
        runtime=240,
        mem_mb=4000,
    shell:
        "{PREP:q} --vcf {input.vcf:q} --pheno {input.pheno:q} --trait {config[trait]:q}"
        " {params.covar} {params.mode} {input.sets:q}"
        " --cv-maf {config[cv_maf]} --rv-maf {config[rv_maf]} --missing {config[missing]}"
        " --out {params.dir:q} --force 2> {log:q}"
