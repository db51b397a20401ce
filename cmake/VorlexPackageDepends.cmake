# SPDX-License-Identifier: MIT
# Read by cpack before it makes the package: the Depends field, from dpkg-shlibdeps over the
# binaries this build made (the list that make install checks).
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
file(STRINGS "${CPACK_VORLEX_BUILT_LIST}" built)
set(args "")
foreach(f IN LISTS built)
  if(NOT f MATCHES "\\.(ttl|gz)$")
    list(APPEND args "-e${f}")
  endif()
endforeach()
# dpkg-shlibdeps wants a source package around it; an empty control file stands for one.
set(dir "${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/shlibdeps")
file(MAKE_DIRECTORY "${dir}/debian")
file(WRITE "${dir}/debian/control" "")
execute_process(COMMAND dpkg-shlibdeps -O ${args} WORKING_DIRECTORY "${dir}"
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0 OR NOT out MATCHES "^shlibs:Depends=(.+)$")
  message(FATAL_ERROR "dpkg-shlibdeps failed (${rc}): ${err}")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
