# --help, -h and --version are answered before any file is read; every
# other argument is ignored, one that looks like an option with a line on
# standard error.  Each case runs the program in a fresh folder:
#   NAME | INPUT | ARGUMENTS (comma-separated) | EXPECTED STDOUT | RC [| STDERR]
# INPUT "none" is an empty folder (a run that read a file would fail there),
# "example" the bundled example.  EXPECTED STDOUT "help" is the text that
# --help prints, "version" the line "DORNELsnp_RV VERSION", and "report"
# the example's stored report.  STDERR, lines separated by "/", is empty
# where it is left out.
cmake_minimum_required(VERSION 3.20)
foreach(var PROGRAM VERSION EXAMPLE_DIR WORK_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "information_options.cmake needs -D${var}=...")
  endif()
endforeach()

set(cases
  "help_long|none|--help|help|0"
  "help_short|none|-h|help|0"
  "help_after_other_arguments|none|extra,--threads=3,--help|help|0"
  "version|none|--version|version|0"
  "first_information_option_wins|none|--version,--help|version|0"
  "help_then_version|none|-h,--version|help|0"
  "ignored_arguments|example|--frobnicate,value,-v,-help,--HELP|report|0|DORNELsnp_RV: ignoring --frobnicate: not an option/DORNELsnp_RV: ignoring -v: not an option (did you mean --version?)/DORNELsnp_RV: ignoring -help: not an option (did you mean --help?)/DORNELsnp_RV: ignoring --HELP: not an option (did you mean --help?)"
  "ignored_operands|example|value,readin.par,42|report|0"
  "no_arguments|example||report|0")

file(READ "${EXAMPLE_DIR}/expected.out" report)
set(version_line "DORNELsnp_RV ${VERSION}\n")
set(help_text "")
set(failures "")

function(run_in_fresh_folder name input args out_var err_var rc_var)
  set(dir "${WORK_DIR}/${name}")
  file(REMOVE_RECURSE "${dir}")
  file(MAKE_DIRECTORY "${dir}")
  if(input STREQUAL "example")
    file(COPY "${EXAMPLE_DIR}/readin.par" "${EXAMPLE_DIR}/readin.ped" DESTINATION "${dir}")
  endif()
  execute_process(COMMAND "${PROGRAM}" ${args}
    WORKING_DIRECTORY "${dir}"
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(EXISTS "${dir}/utility.log")
    set(rc "${rc} (and utility.log written)")
  endif()
  set(${out_var} "${out}" PARENT_SCOPE)
  set(${err_var} "${err}" PARENT_SCOPE)
  set(${rc_var} "${rc}" PARENT_SCOPE)
endfunction()

# The help text: what it must tell, whatever its wording.
run_in_fresh_folder(help_contents none "--help" help_text err rc)
foreach(needed "Usage: DORNELsnp_RV" "readin.par" "readin.ped"
        "current working directory" "standard output"
        "Common Variant (CV) Analysis Report" "Rare Variant (RV) Analysis Report"
        "Final Combined model report" "Exit status" "utility.log"
        "OMP_NUM_THREADS" "--version" "man DORNELsnp_RV")
  string(FIND "${help_text}" "${needed}" at)
  if(at EQUAL -1)
    string(APPEND failures "help text does not mention \"${needed}\"\n")
  endif()
endforeach()

foreach(case ${cases})
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 input)
  list(GET fields 2 args)
  list(GET fields 3 expected)
  list(GET fields 4 expected_rc)
  set(expected_err "")
  list(LENGTH fields field_count)
  if(field_count GREATER 5)
    list(GET fields 5 expected_err)
    string(REPLACE "/" "\n" expected_err "${expected_err}")
    string(APPEND expected_err "\n")
  endif()
  string(REPLACE "," ";" args "${args}")
  run_in_fresh_folder(${name} ${input} "${args}" out err rc)
  if(expected STREQUAL "help")
    set(expected_out "${help_text}")
  elseif(expected STREQUAL "version")
    set(expected_out "${version_line}")
  else()
    set(expected_out "${report}")
  endif()
  if(NOT out STREQUAL expected_out)
    string(APPEND failures "${name}: standard output is [${out}], expected the ${expected}\n")
  endif()
  if(NOT rc STREQUAL expected_rc)
    string(APPEND failures "${name}: exit status ${rc}, expected ${expected_rc}\n")
  endif()
  if(NOT err STREQUAL expected_err)
    string(APPEND failures "${name}: standard error is [${err}], expected [${expected_err}]\n")
  endif()
endforeach()

# An answer that cannot be written is an error, not a silent success.
if(EXISTS /dev/full)
  execute_process(COMMAND sh -c "\"$0\" --help > /dev/full" "${PROGRAM}"
    WORKING_DIRECTORY "${WORK_DIR}"
    ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(rc EQUAL 0 OR NOT err MATCHES "cannot write to standard output")
    string(APPEND failures "--help into a full device: exit status ${rc}, standard error [${err}]\n")
  endif()
endif()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
