"""The gene-scan workflow's own Python: one module per job and the readers
they share.

  summarize      job summary: the chunks' tables of sets into summary.tsv
                 (or every set folder's results, for a scan with folders)
  scan_plots     job scan_plots: the gene Manhattan plot and the QQ plot
  set_plot       job set_plot: the RV scan of one set
  top_sets       job top_sets: the table of the best sets for the report page
  input_sums     job input_sums: sizes and SHA-256 of the scan's inputs
  run_sets       by hand: DORNELsnp_RV in each set folder of a chunk (the
                 folders of write_inputs, or an older scan's)

  ranking        the summary read back and the rules that rank its sets
  figures        matplotlib set up, the colours, PNG and PDF of each figure
  config         the configuration's conveniences and input checks
  set_names      set lists and regions files, read as dornel-scan reads them
  chunks         the genomic chunks of a scan, one dornel-scan job each
  input_manifest a set folder's input checked against dornel-prep's manifest
  program_report the analysis program's report, read line by line
  run_record     OUT/run.log, the record of each run of the workflow
  output_lock    the lock that keeps a second workflow off an output folder
  tsv            the one reader of tab-separated tables (plain or gzip)
  files          whole-file writes under a temporary name, signals, clean-up
  errors         InputError, the one error type of the package

  offline_report snakemake --report without network access
  make_scan_example  the bundled scan example's generator

The jobs run as `python3 -m dornel_workflow.NAME` with this folder's parent
(workflow/scripts) on PYTHONPATH, which the rules set.
"""
