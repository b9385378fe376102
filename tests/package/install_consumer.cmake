# Installs the build tree into a temporary prefix, moves the prefix
# elsewhere (the installed CMake package and pkg-config file must not hold
# absolute paths), and builds the README's library example as an outside
# project twice: through find_package(DornelUtilities) and through
# pkg-config.  Both must print examples/library/expected.out.
cmake_minimum_required(VERSION 3.20)
foreach(var BUILD_DIR WORK_DIR CONSUMER_DIR EXAMPLE_DIR CXX GENERATOR VERSION WITH_PREP)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "install_consumer.cmake needs -D${var}=...")
  endif()
endforeach()
find_program(pkg_config pkg-config)
if(NOT pkg_config)
  message(FATAL_ERROR "pkg-config is not installed (scripts/install-deps.sh installs it)")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/run_step.cmake)

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(staging "${WORK_DIR}/staging")
set(prefix "${WORK_DIR}/prefix")
run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${staging}")
file(RENAME "${staging}" "${prefix}")

# What an installation holds.
set(installed
  bin/DORNELsnp_RV
  lib/libutilities.a
  include/dornel/utilities.h
  lib/cmake/DornelUtilities/DornelUtilitiesConfig.cmake
  lib/cmake/DornelUtilities/DornelUtilitiesConfigVersion.cmake
  lib/cmake/DornelUtilities/DornelUtilitiesTargets.cmake
  lib/pkgconfig/dornel-utilities.pc
  share/man/man1/DORNELsnp_RV.1.gz
  share/doc/dornel/README.md
  share/doc/dornel/LICENSE
  share/doc/dornel/copyright
  share/doc/dornel/docs/architecture.md
  share/doc/dornel/docs/errors.md
  share/doc/dornel/docs/fuzzing.md
  share/doc/dornel/docs/gene-tests.md
  share/doc/dornel/docs/performance.md
  share/doc/dornel/docs/prep.md
  share/doc/dornel/docs/results-table.md
  share/doc/dornel/docs/statistics.md
  share/doc/dornel/docs/workflow.md
  share/doc/dornel/docs/workflow/report.png
  share/dornel/workflow/Snakefile
  share/dornel/workflow/config.example.yaml
  share/dornel/workflow/rules/common.smk
  share/dornel/workflow/rules/scan.smk
  share/dornel/workflow/rules/summary.smk
  share/dornel/workflow/rules/plots.smk
  share/dornel/workflow/schemas/config.schema.yaml
  share/dornel/workflow/scripts/dornel_workflow/__init__.py
  share/dornel/workflow/scripts/dornel_workflow/run_sets.py
  share/dornel/workflow/scripts/dornel_workflow/set_names.py
  share/dornel/workflow/scripts/dornel_workflow/chunks.py
  share/dornel/workflow/scripts/dornel_workflow/summarize.py
  share/dornel/workflow/scripts/dornel_workflow/scan_plots.py
  share/dornel/workflow/scripts/dornel_workflow/report_style.css
  share/dornel/workflow/report/workflow.rst
  share/dornel/workflow/profiles/slurm/config.yaml
  share/dornel/examples/scan/config.yaml
  share/dornel/examples/scan/scan.vcf.gz)
if(WITH_PREP)
  list(APPEND installed bin/dornel-prep share/man/man1/dornel-prep.1.gz bin/dornel-scan
       share/man/man1/dornel-scan.1.gz)
endif()
set(failures "")
foreach(path ${installed})
  if(NOT EXISTS "${prefix}/${path}")
    string(APPEND failures "not installed: ${path}\n")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()

# The installed README's links to the installed documents hold.
run(${CMAKE_COMMAND} -DSOURCE_DIR=${prefix}/share/doc/dornel
  -P ${CMAKE_CURRENT_LIST_DIR}/doc_links.cmake)

# The workflow's folder holds only what it runs: no build file, no cache.
file(GLOB_RECURSE shipped RELATIVE "${prefix}/share/dornel/workflow"
  "${prefix}/share/dornel/workflow/*")
foreach(path ${shipped})
  if(path MATCHES "(CMakeLists\\.txt|__pycache__|\\.pyc|\\.partial)")
    string(APPEND failures "installed with the workflow: ${path}\n")
  endif()
endforeach()

# The installed workflow runs the installed programs on a copy of the
# installed example, up to the summary (the plots need matplotlib, which
# the package only recommends); few permutations keep it short.
find_program(snakemake_program snakemake)
if(WITH_PREP AND snakemake_program)
  file(COPY "${prefix}/share/dornel/examples" DESTINATION "${WORK_DIR}/scan")
  run(${snakemake_program} scan_results/summary.tsv
    -s "${prefix}/share/dornel/workflow/Snakefile" --cores 2
    --configfile examples/scan/config.yaml
    --config bin_dir=${prefix}/bin permutations=100
    WORKING_DIRECTORY "${WORK_DIR}/scan")
  file(STRINGS "${WORK_DIR}/scan/scan_results/summary.tsv" summary_lines)
  list(LENGTH summary_lines summary_count)
  list(GET summary_lines 1 first_set)
  # 51 sets and the header; GENE001 analysed with 100 permutations at most,
  # testable and without design warnings (the last three columns).
  if(NOT summary_count EQUAL 52 OR NOT first_set MATCHES "^GENE001\t.*\tok\tyes\t\\.$")
    string(APPEND failures "the installed workflow wrote ${summary_count} summary lines, "
                           "the first set [${first_set}]\n")
  endif()
elseif(WITH_PREP)
  message(STATUS "snakemake is not installed: the installed workflow is not run")
endif()

# The installed program answers from its new place.
run("${prefix}/bin/DORNELsnp_RV" --version)
if(NOT run_output STREQUAL "DORNELsnp_RV ${VERSION}\n")
  string(APPEND failures "installed DORNELsnp_RV --version printed [${run_output}]\n")
endif()

# The example is copied out of the source tree so that no header next to
# it can stand in for the installed one.
file(COPY "${EXAMPLE_DIR}/example.cpp" DESTINATION "${WORK_DIR}")
file(READ "${EXAMPLE_DIR}/expected.out" expected)

# 1. CMake package, with the project's version asked for.
run(${CMAKE_COMMAND} -S "${CONSUMER_DIR}" -B "${WORK_DIR}/cmake-consumer" -G "${GENERATOR}"
  -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${prefix}
  -DDORNEL_VERSION=${VERSION} -DEXAMPLE_SOURCE=${WORK_DIR}/example.cpp)
run(${CMAKE_COMMAND} --build "${WORK_DIR}/cmake-consumer")
run("${WORK_DIR}/cmake-consumer/example")
if(NOT run_output STREQUAL expected)
  string(APPEND failures "find_package consumer printed [${run_output}], expected [${expected}]\n")
endif()

# 2. pkg-config, with nothing but the flags it gives.
set(ENV{PKG_CONFIG_PATH} "${prefix}/lib/pkgconfig")
run(${pkg_config} --modversion dornel-utilities)
if(NOT run_output STREQUAL "${VERSION}\n")
  string(APPEND failures "pkg-config --modversion printed [${run_output}]\n")
endif()
run(${pkg_config} --cflags --libs dornel-utilities)
string(STRIP "${run_output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
run(${CXX} -std=c++17 -O2 -ffp-contract=off "${WORK_DIR}/example.cpp" ${flags}
  -o "${WORK_DIR}/pkg-config-example")
run("${WORK_DIR}/pkg-config-example")
if(NOT run_output STREQUAL expected)
  string(APPEND failures "pkg-config consumer printed [${run_output}], expected [${expected}]\n")
endif()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
