# The documents and scripts name the built programs and library where the
# build puts them: each product is at the top of the build folder under its
# name (the path the README gives), and no document or script names a path
# inside the build's source folders (build/src/...).
#   PRODUCTS: comma-separated NAME=BUILT_FILE pairs
cmake_minimum_required(VERSION 3.20)
foreach(var BUILD_DIR SOURCE_DIR PRODUCTS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "build_paths.cmake needs -D${var}=...")
  endif()
endforeach()

set(failures "")
string(REPLACE "," ";" products "${PRODUCTS}")
foreach(product ${products})
  string(REGEX REPLACE "=.*" "" name "${product}")
  string(REGEX REPLACE "^[^=]*=" "" built "${product}")
  if(NOT EXISTS "${BUILD_DIR}/${name}")
    string(APPEND failures "build/${name} does not exist (the build wrote ${built})\n")
  elseif(NOT "${BUILD_DIR}/${name}" STREQUAL "${built}")
    string(APPEND failures "build/${name} is not the built file ${built}\n")
  endif()
endforeach()

file(GLOB_RECURSE documents
  "${SOURCE_DIR}/*.md" "${SOURCE_DIR}/bench/*.sh" "${SOURCE_DIR}/scripts/*"
  "${SOURCE_DIR}/fuzz/*.sh" "${SOURCE_DIR}/.ci/*" "${SOURCE_DIR}/man/*.in"
  "${SOURCE_DIR}/test.sh")
foreach(document ${documents})
  file(RELATIVE_PATH shown "${SOURCE_DIR}" "${document}")
  if(shown MATCHES "^(build[^/]*|\\.git)/")
    continue()
  endif()
  file(STRINGS "${document}" lines REGEX "build/src/")
  foreach(line ${lines})
    string(APPEND failures "${shown} names a path inside the build's source folders: ${line}\n")
  endforeach()
endforeach()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
