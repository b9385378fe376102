# Step 3: the gene Manhattan plot (burden test of every testable set, ranked
# by its permutation p-value, and the CV screening in its own panel), the QQ
# plot with the inflation factor and tail fractions, the scan's numbers for
# the report's captions (scan_numbers.json), and, for the sets asked for
# (config plot_sets, or any OUT/plots/sets/NAME.png given as a target), the
# RV scan of one set, from the results table of its chunk.  Each
# figure is a PNG at 300 dpi with a PDF beside it.  The set name and the
# paths come after --, so that a set named -rf is not taken for an option.


rule scan_plots:
    input:
        f"{OUT}/summary.tsv",
    output:
        manhattan=report(f"{OUT}/plots/manhattan.png", caption="../report/manhattan.rst",
                         category="Scan"),
        qq=report(f"{OUT}/plots/qq.png", caption="../report/qq.rst", category="Scan"),
        pdf=[f"{OUT}/plots/manhattan.pdf", f"{OUT}/plots/qq.pdf"],
        numbers=f"{OUT}/plots/scan_numbers.json",
    log:
        f"{OUT}/logs/scan_plots.log",
    benchmark:
        f"{OUT}/benchmarks/scan_plots.tsv"
    shell:
        "{JOB}.scan_plots --numbers={output.numbers:q} -- {input:q} {output.manhattan:q}"
        " {output.qq:q}"
        + LOG_ON_FAILURE


def chunk_results_of_set(wildcards):
    if wildcards.set not in CHUNK_OF:
        raise WorkflowError(f"plots/sets/{wildcards.set}.png: {wildcards.set} is not a set "
                            f"of {SET_FILE}")
    return f"{OUT}/chunks/chunk{CHUNK_OF[wildcards.set]}.results.tsv.gz"


rule set_plot:
    input:
        summary=f"{OUT}/summary.tsv",
        results=chunk_results_of_set,
    output:
        png=report(f"{OUT}/plots/sets/{{set}}.png", caption="../report/set_plot.rst",
                   category="Sets", labels={"set": "{set}"}),
        pdf=f"{OUT}/plots/sets/{{set}}.pdf",
    log:
        f"{OUT}/logs/plot_{{set}}.log",
    shell:
        "{JOB}.set_plot --results={input.results:q} -- {wildcards.set:q} {output.png:q}"
        + LOG_ON_FAILURE


# On a SLURM cluster, each job's own output (Snakemake's messages in the
# job) goes to OUT/logs/slurm-RULE-JOBID.log, beside the rule's log.  The
# folder is made here: the job opens that file before Snakemake would make
# the folders of the rule's logs.  Set last, once every rule is defined; a
# slurm_extra given with --set-resources is kept.
import shlex as _shlex

if not workflow.run_local:
    os.makedirs(f"{OUT}/logs", exist_ok=True)

for _rule in workflow.rules:
    if _rule.name in ("all", "top_sets") or "slurm_extra" in _rule.resources:
        continue
    _rule.resources["slurm_extra"] = "--output=" + _shlex.quote(
        f"{OUT}/logs/slurm-{_rule.name}-%j.log")
