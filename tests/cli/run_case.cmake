# Runs the program once in a fresh working folder on the input files of
# CASE_DIR and compares, byte for byte:
#   expected.out  standard output (required)
#   expected.rc   exit status (default 0)
#   expected.err  standard error (default: empty)
#   expected.log  utility.log (default: the file must not exist)
#   expected.files  (optional) the files the run leaves in its folder
#                 beside its inputs and utility.log, one name a line
# and runs the program with the arguments of the file args (one a line;
# none when there is no such file).
# Missing input files are simply not copied (for the open-failure cases).
# LAUNCHER (optional; words separated by |) is put in front of the program,
# for example valgrind with its options; LAUNCHER_LOG names a file of the
# working folder that the launcher writes and that is shown when the case
# fails.  SKIP_OUTPUT=ON leaves standard output uncompared (valgrind runs
# the extended-precision arithmetic of the p-values in double precision, so
# their last digits may differ under it).
foreach(var PROGRAM CASE_DIR WORK_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "run_case.cmake needs -D${var}=...")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
foreach(input readin.par readin.ped)
  if(EXISTS "${CASE_DIR}/${input}")
    file(COPY "${CASE_DIR}/${input}" DESTINATION "${WORK_DIR}")
  endif()
endforeach()

set(launcher "")
if(DEFINED LAUNCHER)
  string(REPLACE "|" ";" launcher "${LAUNCHER}")
endif()
set(args "")
if(EXISTS "${CASE_DIR}/args")
  file(STRINGS "${CASE_DIR}/args" args)
endif()
execute_process(
  COMMAND ${launcher} "${PROGRAM}" ${args}
  WORKING_DIRECTORY "${WORK_DIR}"
  OUTPUT_VARIABLE actual_out
  ERROR_VARIABLE actual_err
  RESULT_VARIABLE actual_rc)
file(WRITE "${WORK_DIR}/actual.out" "${actual_out}")
file(WRITE "${WORK_DIR}/actual.err" "${actual_err}")

set(failures "")

file(READ "${CASE_DIR}/expected.out" expected_out)
if(NOT SKIP_OUTPUT AND NOT "${actual_out}" STREQUAL "${expected_out}")
  execute_process(COMMAND diff "${CASE_DIR}/expected.out" "${WORK_DIR}/actual.out"
                  OUTPUT_VARIABLE out_diff)
  string(APPEND failures "standard output differs (expected < > actual):\n${out_diff}\n")
endif()

set(expected_rc 0)
if(EXISTS "${CASE_DIR}/expected.rc")
  file(STRINGS "${CASE_DIR}/expected.rc" expected_rc LIMIT_COUNT 1)
endif()
if(NOT "${actual_rc}" STREQUAL "${expected_rc}")
  string(APPEND failures "exit status ${actual_rc}, expected ${expected_rc}\n")
endif()

set(expected_err "")
if(EXISTS "${CASE_DIR}/expected.err")
  file(READ "${CASE_DIR}/expected.err" expected_err)
endif()
if(NOT "${actual_err}" STREQUAL "${expected_err}")
  string(APPEND failures "standard error is [${actual_err}], expected [${expected_err}]\n")
endif()

if(EXISTS "${CASE_DIR}/expected.log")
  file(READ "${CASE_DIR}/expected.log" expected_log)
  if(NOT EXISTS "${WORK_DIR}/utility.log")
    string(APPEND failures "utility.log was not written\n")
  else()
    file(READ "${WORK_DIR}/utility.log" actual_log)
    if(NOT "${actual_log}" STREQUAL "${expected_log}")
      string(APPEND failures "utility.log is [${actual_log}], expected [${expected_log}]\n")
    endif()
  endif()
elseif(EXISTS "${WORK_DIR}/utility.log")
  string(APPEND failures "utility.log was written but none was expected\n")
endif()

if(EXISTS "${CASE_DIR}/expected.files")
  file(STRINGS "${CASE_DIR}/expected.files" expected_files)
  file(GLOB left RELATIVE "${WORK_DIR}" "${WORK_DIR}/*")
  list(REMOVE_ITEM left readin.par readin.ped utility.log actual.out actual.err)
  if(DEFINED LAUNCHER_LOG)
    list(REMOVE_ITEM left "${LAUNCHER_LOG}")
  endif()
  list(SORT left)
  list(SORT expected_files)
  if(NOT "${left}" STREQUAL "${expected_files}")
    string(APPEND failures "the run left [${left}], expected [${expected_files}]\n")
  endif()
endif()

if(failures AND DEFINED LAUNCHER_LOG AND EXISTS "${WORK_DIR}/${LAUNCHER_LOG}")
  file(READ "${WORK_DIR}/${LAUNCHER_LOG}" launcher_log)
  string(APPEND failures "${LAUNCHER_LOG}:\n${launcher_log}\n")
endif()
if(failures)
  message(FATAL_ERROR "case ${CASE_DIR}:\n${failures}")
endif()
