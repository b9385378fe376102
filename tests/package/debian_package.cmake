# Builds the Debian packages with cpack into a work folder, dornel (the
# programs and what comes with them) and dornel-dev (the library for other
# builds), and reads them with dpkg-deb (contents, copyright file, control
# fields); the packages are never installed.
cmake_minimum_required(VERSION 3.20)
foreach(var BUILD_DIR SOURCE_DIR WORK_DIR VERSION WITH_PREP)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "debian_package.cmake needs -D${var}=...")
  endif()
endforeach()
find_program(dpkg_deb dpkg-deb)
get_filename_component(cmake_bin "${CMAKE_COMMAND}" DIRECTORY)
set(cpack_program "${cmake_bin}/cpack")
if(NOT dpkg_deb)
  message(FATAL_ERROR "dpkg-deb is not installed")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/run_step.cmake)

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
run(${cpack_program} -G DEB -B "${WORK_DIR}" --config "${BUILD_DIR}/CPackConfig.cmake")
file(GLOB debs "${WORK_DIR}/*.deb")
set(failures "")
set(deb_programs "")
set(deb_dev "")
foreach(deb ${debs})
  get_filename_component(deb_name "${deb}" NAME)
  if(deb_name MATCHES "^dornel_${VERSION}_[a-z0-9]+\\.deb$")
    set(deb_programs "${deb}")
  elseif(deb_name MATCHES "^dornel-dev_${VERSION}_[a-z0-9]+\\.deb$")
    set(deb_dev "${deb}")
  else()
    string(APPEND failures "cpack wrote ${deb_name}, neither dornel_${VERSION}_ARCH.deb nor "
                           "dornel-dev_${VERSION}_ARCH.deb\n")
  endif()
endforeach()
if(NOT deb_programs OR NOT deb_dev)
  message(FATAL_ERROR "${failures}cpack wrote [${debs}], expected dornel_${VERSION}_ARCH.deb "
                      "and dornel-dev_${VERSION}_ARCH.deb")
endif()

# Contents: the listing's last field is the path. Each package holds its
# own files and none of the other's.
set(programs_files
  usr/bin/DORNELsnp_RV
  usr/share/man/man1/DORNELsnp_RV.1.gz
  usr/share/doc/dornel/LICENSE
  usr/share/doc/dornel/copyright
  usr/share/dornel/workflow/Snakefile
  usr/share/dornel/workflow/rules/common.smk
  usr/share/dornel/workflow/schemas/config.schema.yaml
  usr/share/dornel/workflow/scripts/dornel_workflow/summarize.py
  usr/share/dornel/workflow/profiles/slurm/config.yaml
  usr/share/dornel/examples/scan/config.yaml
  usr/share/dornel/examples/scan/scan.vcf.gz)
if(WITH_PREP)
  list(APPEND programs_files usr/bin/dornel-prep usr/share/man/man1/dornel-prep.1.gz
       usr/bin/dornel-scan usr/share/man/man1/dornel-scan.1.gz)
endif()
set(dev_files
  usr/include/dornel/utilities.h
  usr/lib/libutilities.a
  usr/lib/cmake/DornelUtilities/DornelUtilitiesConfig.cmake
  usr/lib/cmake/DornelUtilities/DornelUtilitiesConfigVersion.cmake
  usr/lib/cmake/DornelUtilities/DornelUtilitiesTargets.cmake
  usr/lib/pkgconfig/dornel-utilities.pc
  usr/share/doc/dornel-dev/copyright)
# What marks a file of the other package.
set(programs_only "^usr/(bin|share/man|share/dornel|share/doc/dornel)/")
set(dev_only "^usr/(include|lib)/|^usr/share/doc/dornel-dev/")
foreach(kind programs dev)
  run(${dpkg_deb} -c "${deb_${kind}}")
  set(listing "${run_output}")
  foreach(path ${${kind}_files})
    string(REPLACE "." "\\." pattern "${path}")
    if(NOT listing MATCHES " \\./${pattern}\n")
      string(APPEND failures "not in the ${kind} package: /${path}\n")
    endif()
  endforeach()
  string(REGEX MATCHALL " \\./[^\n]*" paths "${listing}")
  foreach(path ${paths})
    string(REGEX REPLACE "^ \\./" "" path "${path}")
    if(NOT path MATCHES "^(usr/.*)?$")
      string(APPEND failures "outside /usr in the ${kind} package: /${path}\n")
    elseif(kind STREQUAL "programs" AND path MATCHES "${dev_only}")
      string(APPEND failures "the programs package holds /${path}, a file of dornel-dev\n")
    elseif(kind STREQUAL "dev" AND path MATCHES "${programs_only}" AND NOT path MATCHES "${dev_only}")
      string(APPEND failures "the dev package holds /${path}, a file of dornel\n")
    endif()
  endforeach()
endforeach()

# Each package's copyright file is in Debian's machine-readable format and
# says what LICENSE says (read by python3-debian's parser).
find_program(python3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT python3)
  message(FATAL_ERROR "/usr/bin/python3 with python3-debian is needed to read the copyright files")
endif()
foreach(kind programs dev)
  set(unpacked "${WORK_DIR}/unpacked-${kind}")
  run(${dpkg_deb} -x "${deb_${kind}}" "${unpacked}")
  set(package dornel)
  if(kind STREQUAL "dev")
    set(package dornel-dev)
  endif()
  execute_process(COMMAND ${python3} ${CMAKE_CURRENT_LIST_DIR}/copyright_check.py
      "${unpacked}/usr/share/doc/${package}/copyright" "${SOURCE_DIR}/LICENSE"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(APPEND failures "${out}${err}")
  endif()
endforeach()

# Control fields.
function(field deb name out_var)
  run(${dpkg_deb} -f "${deb}" ${name})
  string(STRIP "${run_output}" value)
  set(${out_var} "${value}" PARENT_SCOPE)
endfunction()
# Every name in a comma-separated field.
function(expect_in deb name)
  field("${deb}" ${name} value)
  foreach(dep ${ARGN})
    string(REPLACE "+" "\\+" pattern "${dep}")
    if(NOT value MATCHES "(^|, )${pattern}( |,|$)")
      get_filename_component(shown "${deb}" NAME)
      string(APPEND failures "${shown}: ${name} [${value}] lacks ${dep}\n")
    endif()
  endforeach()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()
foreach(kind programs dev)
  set(deb "${deb_${kind}}")
  get_filename_component(shown "${deb}" NAME)
  field("${deb}" Package package)
  field("${deb}" Version version)
  field("${deb}" Maintainer maintainer)
  field("${deb}" Description description)
  field("${deb}" Architecture architecture)
  set(expected_package dornel)
  if(kind STREQUAL "dev")
    set(expected_package dornel-dev)
  endif()
  if(NOT package STREQUAL expected_package)
    string(APPEND failures "${shown}: Package is [${package}], expected ${expected_package}\n")
  endif()
  if(NOT version STREQUAL VERSION)
    string(APPEND failures "${shown}: Version is [${version}], expected ${VERSION}\n")
  endif()
  if(NOT maintainer MATCHES "^[^<]+ <[^@> ]+@[^> ]+>$")
    string(APPEND failures "${shown}: Maintainer is [${maintainer}], expected NAME <ADDRESS>\n")
  endif()
  if(NOT description MATCHES "^[^\n]+\n .+")
    string(APPEND failures "${shown}: Description [${description}] lacks a summary line and a "
                           "long text\n")
  endif()
  if(architecture STREQUAL "")
    string(APPEND failures "${shown}: no Architecture field\n")
  endif()
endforeach()
# The programs' shared libraries are dependencies.
set(dependencies libc6 libstdc++6 libgcc-s1 zlib1g)
if(WITH_PREP)
  list(APPEND dependencies libhts3)
endif()
expect_in("${deb_programs}" Depends ${dependencies})
# What the installed workflow imports is recommended: Snakemake and the
# schema check, YAML, the plots, the QQ plot's band (scipy) and the report
# page's React.
expect_in("${deb_programs}" Recommends snakemake python3-jsonschema python3-yaml
          python3-matplotlib python3-scipy node-react node-react-dom)
field("${deb_dev}" Section dev_section)
if(NOT dev_section STREQUAL "libdevel")
  string(APPEND failures "dornel-dev: Section is [${dev_section}], expected libdevel\n")
endif()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
