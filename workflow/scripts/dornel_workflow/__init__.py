"""The gene-scan workflow's own Python: one module per job and the readers
they share.

  run_sets       job run_chunk: DORNELsnp_RV in each set folder of a chunk
  summarize      job summary: every set's results into summary.tsv
  scan_plots     job scan_plots: the gene Manhattan plot and the QQ plot
  set_plot       job set_plot: the RV scan of one set
  top_sets       job top_sets: the table of the best sets for the report page
  input_sums     job input_sums: sizes and SHA-256 of the scan's inputs

  ranking        the summary read back and the rules that rank its sets
  figures        matplotlib set up, the colours, PNG and PDF of each figure
  config         the configuration's conveniences and input checks
  set_names      set lists and BED files, read as dornel-prep reads them
  input_manifest a set folder's input checked against dornel-prep's manifest
  program_report the analysis program's report, read line by line
  run_record     OUT/run.log, the record of each run of the workflow
  output_lock    the lock that keeps a second workflow off an output folder
  tsv            the one reader of tab-separated tables
  files          whole-file writes under a temporary name, signals, clean-up
  errors         InputError, the one error type of the package

  offline_report snakemake --report without network access
  make_scan_example  the bundled scan example's generator

The jobs run as `python3 -m dornel_workflow.NAME` with this folder's parent
(workflow/scripts) on PYTHONPATH, which the rules set.
"""
