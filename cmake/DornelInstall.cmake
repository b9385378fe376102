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
#   P/share/doc/dornel             README.md and LICENSE, and under docs/ the
#                                  documents the README links to (with the
#                                  workflow's figures), so that its links hold
#   P/share/dornel/workflow        the gene-scan workflow (Snakefile, rules,
#                                  schema, scripts, report captions, profiles)
#   P/share/dornel/examples/scan   the scan example's data and configuration
#
# Included at the end of the top-level CMakeLists.txt, after every program
# target is defined, so that if(TARGET ...) sees them all.  Every version
# number comes from the project() line.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(DORNEL_INSTALL_HEADERDIR ${CMAKE_INSTALL_INCLUDEDIR}/dornel)
set(DORNEL_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/DornelUtilities)
set(DORNEL_INSTALL_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/dornel)

# ---- Programs ---------------------------------------------------------------
install(TARGETS DORNELsnp_RV RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET dornel-prep)
  install(TARGETS dornel-prep RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET dornel-scan)
  install(TARGETS dornel-scan RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# ---- Library, header and CMake package ---------------------------------------
set_target_properties(utilities PROPERTIES EXPORT_NAME utilities)
install(TARGETS utilities EXPORT DornelUtilitiesTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${DORNEL_INSTALL_HEADERDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/utilities.h
  DESTINATION ${DORNEL_INSTALL_HEADERDIR})
install(EXPORT DornelUtilitiesTargets
  NAMESPACE Dornel::
  DESTINATION ${DORNEL_INSTALL_CMAKEDIR})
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
  DESTINATION ${DORNEL_INSTALL_CMAKEDIR})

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
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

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
install(FILES ${DORNEL_MAN_INSTALLED} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
  DESTINATION ${DORNEL_INSTALL_DOCDIR})
set(DORNEL_DOCS architecture errors fuzzing performance prep results-table statistics
    workflow)
list(TRANSFORM DORNEL_DOCS PREPEND ${PROJECT_SOURCE_DIR}/docs/)
list(TRANSFORM DORNEL_DOCS APPEND .md)
install(FILES ${DORNEL_DOCS} DESTINATION ${DORNEL_INSTALL_DOCDIR}/docs)
install(FILES ${PROJECT_SOURCE_DIR}/docs/workflow/GENE018.png
  ${PROJECT_SOURCE_DIR}/docs/workflow/manhattan.png ${PROJECT_SOURCE_DIR}/docs/workflow/qq.png
  ${PROJECT_SOURCE_DIR}/docs/workflow/report.png
  DESTINATION ${DORNEL_INSTALL_DOCDIR}/docs/workflow)

# ---- Gene-scan workflow ------------------------------------------------------------
# The workflow runs from where it is installed (snakemake -s
# P/share/dornel/workflow/Snakefile); its files are taken by kind, so that a
# test run's byte-code cache or a stray temporary file in the source tree is
# not shipped.
set(DORNEL_INSTALL_WORKFLOWDIR ${CMAKE_INSTALL_DATADIR}/dornel/workflow)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/workflow/
  DESTINATION ${DORNEL_INSTALL_WORKFLOWDIR}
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
  DESTINATION ${CMAKE_INSTALL_DATADIR}/dornel/examples/scan)

# ---- Debian package (cpack -G DEB) ---------------------------------------------------
set(DORNEL_PACKAGE_MAINTAINER "The DORNELsnp_RV developers <dornel-maintainers@example.org>"
  CACHE STRING "Maintainer field of the Debian package: name <address>")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dornel)
set(CPACK_PACKAGE_VENDOR "The DORNELsnp_RV developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "association analysis of a quantitative trait with common and rare variants")
# The long description, wrapped as the control file wants it; cpack puts
# the summary line in front of it.
string(JOIN "\n" CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "DORNELsnp_RV reads a parameter file and a data file of individuals"
  "(covariates, one quantitative trait, common-variant and rare-variant"
  "genotypes) and reports a likelihood-ratio screening of the common"
  "variants, a leave-one-out scan of the rare variants collapsed into a"
  "carrier status, and a final least-squares model with the burden scores"
  "of the rare variants."
  "."
  "The package also holds the static utility library of the program"
  "(row-pointer matrices, linear algebra, probability distributions) with"
  "its header, CMake package and pkg-config file, the man pages, and the"
  "gene-scan workflow (Snakemake) with its example in /usr/share/dornel.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${DORNEL_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Run-time dependencies from the shared libraries the programs link, when
# dpkg-shlibdeps (dpkg-dev) is there; else the same list written out.
find_program(DORNEL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(DORNEL_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
  if(TARGET dornel-prep)
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libhts3")
  endif()
endif()
# What the workflow in /usr/share/dornel/workflow runs with.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "snakemake, python3-jsonschema, python3-yaml, python3-matplotlib")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
include(CPack)
