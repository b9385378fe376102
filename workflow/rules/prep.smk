# Step 1: dornel-prep writes OUT/sets/NAME/ for every set (readin.par,
# readin.ped, variants.tsv, samples.tsv) and OUT/sets/sets.tsv, in one pass
# over the VCF or by index queries.  Every setting of the input is a param
# (a changed trait, threshold, missing-value code, dosage or haploid
# setting reruns the step), and every value reaches the command quoted.
# When it fails, its own message is shown on the console.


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
        missing_code=(["--missing-code", ",".join(PREP_SETTINGS["missing_code"])]
                      if PREP_SETTINGS["missing_code"] else []),
        dosage=["--dosage", "DS"] if PREP_SETTINGS["dosage"] else [],
        haploid=PREP_SETTINGS["haploid"],
        mode=SET_MODE,
        dir=f"{OUT}/sets",
    resources:
        runtime=240,
        mem_mb=4000,
    shell:
        "{PREP:q} --vcf {input.vcf:q} --pheno {input.pheno:q} --trait {params.trait:q}"
        " {params.covar:q} {params.mode} {input.sets:q}"
        " --cv-maf {params.cv_maf:q} --rv-maf {params.rv_maf:q} --missing {params.missing:q}"
        " {params.missing_code:q} {params.dosage:q} --haploid {params.haploid:q}"
        " --out {params.dir:q} --force"
        + log_on_failure("grep -q -e --missing-code {log:q} && echo 'the configuration gives"
                         " dornel-prep --missing-code as missing_code, e.g. missing_code: [-9]'"
                         " >&2; ")
