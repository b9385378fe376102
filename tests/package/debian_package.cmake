# Builds the Debian package with cpack into a work folder and reads it with
# dpkg-deb (contents and control fields); the package is never installed.
cmake_minimum_required(VERSION 3.20)
foreach(var BUILD_DIR WORK_DIR VERSION WITH_PREP)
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
list(LENGTH debs deb_count)
if(NOT deb_count EQUAL 1)
  message(FATAL_ERROR "cpack wrote [${debs}], expected one .deb")
endif()
get_filename_component(deb_name "${debs}" NAME)
set(failures "")
if(NOT deb_name MATCHES "^dornel_${VERSION}_[a-z0-9]+\\.deb$")
  string(APPEND failures "package file is ${deb_name}, expected dornel_${VERSION}_ARCH.deb\n")
endif()

# Contents: the listing's last field is the path.
run(${dpkg_deb} -c "${debs}")
set(listing "${run_output}")
set(required
  usr/bin/DORNELsnp_RV
  usr/include/dornel/utilities.h
  usr/lib/libutilities.a
  usr/lib/cmake/DornelUtilities/DornelUtilitiesConfig.cmake
  usr/lib/cmake/DornelUtilities/DornelUtilitiesConfigVersion.cmake
  usr/lib/cmake/DornelUtilities/DornelUtilitiesTargets.cmake
  usr/lib/pkgconfig/dornel-utilities.pc
  usr/share/man/man1/DORNELsnp_RV.1.gz
  usr/share/doc/dornel/LICENSE
  usr/share/dornel/workflow/Snakefile
  usr/share/dornel/workflow/rules/common.smk
  usr/share/dornel/workflow/schemas/config.schema.yaml
  usr/share/dornel/workflow/scripts/summarize.py
  usr/share/dornel/workflow/profiles/slurm/config.yaml
  usr/share/dornel/examples/scan/config.yaml
  usr/share/dornel/examples/scan/scan.vcf.gz)
if(WITH_PREP)
  list(APPEND required usr/bin/dornel-prep usr/share/man/man1/dornel-prep.1.gz usr/bin/dornel-scan
       usr/share/man/man1/dornel-scan.1.gz)
endif()
foreach(path ${required})
  string(REPLACE "." "\\." pattern "${path}")
  if(NOT listing MATCHES " \\./${pattern}\n")
    string(APPEND failures "not in the package: /${path}\n")
  endif()
endforeach()
string(REGEX MATCHALL " \\./[^\n]*" paths "${listing}")
foreach(path ${paths})
  if(NOT path MATCHES "^ \\./(usr/.*)?$")
    string(APPEND failures "outside /usr:${path}\n")
  endif()
endforeach()

# Control fields.
function(field name out_var)
  run(${dpkg_deb} -f "${debs}" ${name})
  string(STRIP "${run_output}" value)
  set(${out_var} "${value}" PARENT_SCOPE)
endfunction()
field(Package package)
field(Version version)
field(Maintainer maintainer)
field(Description description)
field(Depends depends)
field(Architecture architecture)
if(NOT package STREQUAL "dornel")
  string(APPEND failures "Package is [${package}], expected dornel\n")
endif()
if(NOT version STREQUAL VERSION)
  string(APPEND failures "Version is [${version}], expected ${VERSION}\n")
endif()
if(NOT maintainer MATCHES "^[^<]+ <[^@> ]+@[^> ]+>$")
  string(APPEND failures "Maintainer is [${maintainer}], expected NAME <ADDRESS>\n")
endif()
if(NOT description MATCHES "^[^\n]+\n .+")
  string(APPEND failures "Description [${description}] lacks a summary line and a long text\n")
endif()
set(dependencies libc6 libstdc\\+\\+6 libgcc-s1)
if(WITH_PREP)
  list(APPEND dependencies libhts3)
endif()
foreach(dep ${dependencies})
  if(NOT depends MATCHES "(^|, )${dep}( |,|$)")
    string(APPEND failures "Depends [${depends}] lacks ${dep}\n")
  endif()
endforeach()
# The installed workflow's interpreter and modules are recommended.
field(Recommends recommends)
foreach(dep snakemake python3-jsonschema python3-yaml)
  if(NOT recommends MATCHES "(^|, )${dep}( |,|$)")
    string(APPEND failures "Recommends [${recommends}] lacks ${dep}\n")
  endif()
endforeach()
if(architecture STREQUAL "")
  string(APPEND failures "no Architecture field\n")
endif()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
