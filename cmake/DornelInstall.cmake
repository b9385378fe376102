# Install rules, the CMake package and pkg-config file of the utility
# library, and the Debian package.
#
# cmake --install BUILD --prefix P installs:
#   P/bin                          DORNELsnp_RV (and dornel-prep and dornel-scan
#                                  when they are built)
#   P/lib/libutilities.a           the utility library
#   P/include/dornel/utilities.h   its header (in a folder of its own, so
#                                  that the generic name meets no other)
#   P/lib/cmake/DornelUtilities    find_package(DornelUtilities CONFIG),
#                                  imported target Dornel::utilities
#   P/lib/pkgconfig                dornel-utilities.pc
#   P/share/man/man1               the man pages, compressed
#   P/share/doc/dornel             README.md, LICENSE and copyright (Debian's
#                                  machine-readable form of LICENSE), and
#                                  under docs/ the documents the README links
#                                  to (with the workflow's figures), so that
#                                  its links hold
#   P/share/dornel/workflow        the gene-scan workflow (Snakefile, rules,
#                                  schema, scripts, report captions, profiles)
#   P/share/dornel/examples/scan   the scan example's data and configuration
#
# Two install components make two Debian packages: "programs" (dornel: the
# programs, man pages, documents, workflow and example) and "dev"
# (dornel-dev: the library, its header, CMake package and pkg-config file).
#
# Included at the end of the top-level CMakeLists.txt, after every program
# target is defined, so that if(TARGET ...) sees them all.  Every version
# number comes from the project() line.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(DORNEL_PACKAGE_MAINTAINER "The DORNELsnp_RV developers <dornel-maintainers@example.org>"
  CACHE STRING "Maintainer field of the Debian package: name <address>")
set(DORNEL_INSTALL_HEADERDIR ${CMAKE_INSTALL_INCLUDEDIR}/dornel)
set(DORNEL_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/DornelUtilities)
set(DORNEL_INSTALL_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/dornel)

# ---- Programs ---------------------------------------------------------------
install(TARGETS DORNELsnp_RV RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
if(TARGET dornel-prep)
  install(TARGETS dornel-prep RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
endif()
if(TARGET dornel-scan)
  install(TARGETS dornel-scan RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
endif()

# ---- Library, header and CMake package ---------------------------------------
set_target_properties(utilities PROPERTIES EXPORT_NAME utilities)
install(TARGETS utilities EXPORT DornelUtilitiesTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  INCLUDES DESTINATION ${DORNEL_INSTALL_HEADERDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/utilities.h
  DESTINATION ${DORNEL_INSTALL_HEADERDIR} COMPONENT dev)
install(EXPORT DornelUtilitiesTargets
  NAMESPACE Dornel::
  DESTINATION ${DORNEL_INSTALL_CMAKEDIR} COMPONENT dev)
configure_package_config_file(
  ${PROJECT_SOURCE_DIR}/cmake/DornelUtilitiesConfig.cmake.in
  ${PROJECT_BINARY_DIR}/DornelUtilitiesConfig.cmake
  INSTALL_DESTINATION ${DORNEL_INSTALL_CMAKEDIR})
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/DornelUtilitiesConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/DornelUtilitiesConfig.cmake
  ${PROJECT_BINARY_DIR}/DornelUtilitiesConfigVersion.cmake
  DESTINATION ${DORNEL_INSTALL_CMAKEDIR} COMPONENT dev)

# ---- pkg-config ---------------------------------------------------------------
# The prefix is found from the .pc file's own folder, so the file stays right
# for cmake --install --prefix P and inside the Debian package alike.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  message(FATAL_ERROR "dornel-utilities.pc needs CMAKE_INSTALL_LIBDIR and "
                      "CMAKE_INSTALL_INCLUDEDIR relative to the prefix")
endif()
file(RELATIVE_PATH DORNEL_PC_PREFIX_FROM_PCDIR
  /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" DORNEL_PC_PREFIX_FROM_PCDIR "${DORNEL_PC_PREFIX_FROM_PCDIR}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/dornel-utilities.pc.in
  ${PROJECT_BINARY_DIR}/dornel-utilities.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/dornel-utilities.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

# ---- Man pages and documents ------------------------------------------------------
# The pages are troff sources with the version filled in at configure time
# (BUILD/man/NAME.1, which the tests check), installed gzip-compressed as
# Debian packages carry them when gzip is there, else as they are.
set(DORNEL_MAN_PAGES DORNELsnp_RV.1)
if(TARGET dornel-prep)
  list(APPEND DORNEL_MAN_PAGES dornel-prep.1)
endif()
if(TARGET dornel-scan)
  list(APPEND DORNEL_MAN_PAGES dornel-scan.1)
endif()
find_program(DORNEL_GZIP gzip)
set(DORNEL_MAN_INSTALLED "")
foreach(name DORNELsnp_RV.1 dornel-prep.1 dornel-scan.1)
  configure_file(${PROJECT_SOURCE_DIR}/man/${name}.in ${PROJECT_BINARY_DIR}/man/${name} @ONLY)
endforeach()
foreach(name ${DORNEL_MAN_PAGES})
  set(page ${PROJECT_BINARY_DIR}/man/${name})
  if(DORNEL_GZIP)
    set(out ${PROJECT_BINARY_DIR}/man/compressed/${name}.gz)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E copy ${page} ${PROJECT_BINARY_DIR}/man/compressed/${name}
      COMMAND ${DORNEL_GZIP} -9 -n -f ${PROJECT_BINARY_DIR}/man/compressed/${name}
      DEPENDS ${page}
      COMMENT "Compressing man page ${name}"
      VERBATIM)
    list(APPEND DORNEL_MAN_INSTALLED ${out})
  else()
    list(APPEND DORNEL_MAN_INSTALLED ${page})
  endif()
endforeach()
add_custom_target(man_pages ALL DEPENDS ${DORNEL_MAN_INSTALLED})
install(FILES ${DORNEL_MAN_INSTALLED} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
  COMPONENT programs)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
  DESTINATION ${DORNEL_INSTALL_DOCDIR} COMPONENT programs)
set(DORNEL_DOCS architecture errors fuzzing gene-tests performance prep results-table scan statistics
    workflow)
list(TRANSFORM DORNEL_DOCS PREPEND ${PROJECT_SOURCE_DIR}/docs/)
list(TRANSFORM DORNEL_DOCS APPEND .md)
install(FILES ${DORNEL_DOCS} DESTINATION ${DORNEL_INSTALL_DOCDIR}/docs COMPONENT programs)
install(FILES ${PROJECT_SOURCE_DIR}/docs/workflow/GENE018.png
  ${PROJECT_SOURCE_DIR}/docs/workflow/manhattan.png ${PROJECT_SOURCE_DIR}/docs/workflow/qq.png
  ${PROJECT_SOURCE_DIR}/docs/workflow/report.png
  DESTINATION ${DORNEL_INSTALL_DOCDIR}/docs/workflow COMPONENT programs)

# ---- Copyright file ---------------------------------------------------------------
# Debian's machine-readable copyright format (DEP-5), written from LICENSE
# at configure time: its copyright line, and its text as the License
# field's body (each line indented by one space, an empty line as " .").
# The MIT text of LICENSE is the one Debian calls Expat. Each package
# carries it as usr/share/doc/PACKAGE/copyright; a plain install gets the
# programs' copy.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE license_lines)
set(license_holder "")
set(license_body "")
set(license_started OFF)
foreach(line IN LISTS license_lines)
  if(line MATCHES "^Copyright \\(c\\) (.+)$" AND license_holder STREQUAL "")
    set(license_holder "${CMAKE_MATCH_1}")
    set(license_started ON)
  elseif(license_started)
    string(STRIP "${line}" stripped)
    if(stripped STREQUAL "")
      string(APPEND license_body " .\n")
    else()
      string(APPEND license_body " ${line}\n")
    endif()
  endif()
endforeach()
# The body starts after the empty line that follows the copyright line.
string(REGEX REPLACE "^ \\.\n" "" license_body "${license_body}")
string(REGEX REPLACE "( \\.\n)+$" "" license_body "${license_body}")
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE license_title LIMIT_COUNT 1)
if(license_holder STREQUAL "" OR NOT license_title STREQUAL "MIT License")
  message(FATAL_ERROR "LICENSE: expected the MIT License with a line \"Copyright (c) ...\"")
endif()
file(WRITE ${PROJECT_BINARY_DIR}/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: DORNELsnp_RV\n"
  "Upstream-Contact: ${DORNEL_PACKAGE_MAINTAINER}\n"
  "\n"
  "Files: *\n"
  "Copyright: ${license_holder}\n"
  "License: Expat\n"
  "${license_body}")
install(FILES ${PROJECT_BINARY_DIR}/copyright DESTINATION ${DORNEL_INSTALL_DOCDIR}
  COMPONENT programs)
install(FILES ${PROJECT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/dornel-dev
  COMPONENT dev EXCLUDE_FROM_ALL)

# ---- Gene-scan workflow ------------------------------------------------------------
# The workflow runs from where it is installed (snakemake -s
# P/share/dornel/workflow/Snakefile); its files are taken by kind, so that a
# test run's byte-code cache or a stray temporary file in the source tree is
# not shipped.
set(DORNEL_INSTALL_WORKFLOWDIR ${CMAKE_INSTALL_DATADIR}/dornel/workflow)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/workflow/
  DESTINATION ${DORNEL_INSTALL_WORKFLOWDIR} COMPONENT programs
  FILES_MATCHING
    PATTERN "Snakefile" PATTERN "*.smk" PATTERN "*.py" PATTERN "*.yaml"
    PATTERN "*.rst" PATTERN "*.css"
    PATTERN "__pycache__" EXCLUDE)
install(FILES
  ${PROJECT_SOURCE_DIR}/examples/scan/config.yaml
  ${PROJECT_SOURCE_DIR}/examples/scan/genes.bed
  ${PROJECT_SOURCE_DIR}/examples/scan/pheno.tsv
  ${PROJECT_SOURCE_DIR}/examples/scan/scan.vcf.gz
  ${PROJECT_SOURCE_DIR}/examples/scan/sets.txt
  ${PROJECT_SOURCE_DIR}/examples/scan/truth.tsv
  DESTINATION ${CMAKE_INSTALL_DATADIR}/dornel/examples/scan COMPONENT programs)

# ---- Debian packages (cpack -G DEB) --------------------------------------------------
# One package per install component: dornel (the programs and what they
# come with) and dornel-dev (the library for other programs' builds).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dornel)
set(CPACK_PACKAGE_VENDOR "The DORNELsnp_RV developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL programs dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${DORNEL_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

# The descriptions: the summary line, then the long text wrapped as the
# control file wants it.
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME dornel)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION science)
string(JOIN "\n" CPACK_DEBIAN_PROGRAMS_DESCRIPTION
  "association analysis of a quantitative trait with common and rare variants"
  "DORNELsnp_RV reads a parameter file and a data file of individuals"
  "(covariates, one quantitative trait, common-variant and rare-variant"
  "genotypes) and reports a likelihood-ratio screening of the common"
  "variants, a leave-one-out scan of the rare variants collapsed into a"
  "carrier status, and a final least-squares model with the burden scores"
  "of the rare variants."
  "."
  "The package also holds dornel-prep (VCF/BCF to the program's input),"
  "dornel-scan (every set of a VCF/BCF analysed in one pass), the man pages,"
  "and the gene-scan workflow (Snakemake) with its example in"
  "/usr/share/dornel.")
set(CPACK_DEBIAN_DEV_PACKAGE_NAME dornel-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
string(JOIN "\n" CPACK_DEBIAN_DEV_DESCRIPTION
  "utility library of DORNELsnp_RV: matrices and probability distributions"
  "The static utility library of DORNELsnp_RV (row-pointer matrices, linear"
  "algebra, probability distributions, number parsing and formatting,"
  "sorting) with its header, CMake package (find_package(DornelUtilities))"
  "and pkg-config file (dornel-utilities), for building other programs"
  "against it.")
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libc6-dev")
set(CPACK_DEBIAN_DEV_PACKAGE_RECOMMENDS "g++ | c++-compiler")

# Run-time dependencies of the programs from the shared libraries they
# link, when dpkg-shlibdeps (dpkg-dev) is there; else the same list
# written out.
find_program(DORNEL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(DORNEL_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6, zlib1g, libzstd1")
  if(TARGET dornel-prep)
    string(APPEND CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS ", libhts3")
  endif()
endif()
# What the workflow in /usr/share/dornel/workflow imports and runs with:
# Snakemake with its schema check, YAML, matplotlib for the plots, scipy
# for the QQ plot's band, and Debian's React for the report page written
# without network access.
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_RECOMMENDS
  "snakemake, python3-jsonschema, python3-yaml, python3-matplotlib, python3-scipy, node-react, node-react-dom")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
include(CPack)
