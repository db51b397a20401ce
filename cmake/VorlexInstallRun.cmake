# SPDX-License-Identifier: MIT
# Installs one layout from a finished build, and nothing else: it neither configures nor builds,
# and writes nothing into the build tree, so that sudo leaves the user's build as it was.
#   DESTDIR=<stage> cmake -DRULES=<build>/cmake/install/cmake_install.cmake -DLAYOUT=user|system
#     -DPREFIX=<prefix> [-DMANIFEST=<list>] -P VorlexInstallRun.cmake
# The list of what was installed (DESTDIR included, one a line) goes to MANIFEST, by default to
# the layout's own state folder under DESTDIR and PREFIX, where uninstall looks for it.
include(${CMAKE_CURRENT_LIST_DIR}/VorlexLayouts.cmake)
if(NOT RULES OR NOT PREFIX OR NOT DEFINED VORLEX_STATE_${LAYOUT})
  message(FATAL_ERROR "Usage: cmake -DRULES=<install script> -DLAYOUT=user|system "
    "-DPREFIX=<dir> [-DMANIFEST=<list>] -P ${CMAKE_CURRENT_LIST_FILE}")
endif()
set(root "$ENV{DESTDIR}${PREFIX}")
if(NOT MANIFEST)
  set(MANIFEST "${root}/${VORLEX_STATE_${LAYOUT}}/installed.txt")
endif()

set(CMAKE_INSTALL_PREFIX "${PREFIX}")
set(CMAKE_INSTALL_COMPONENT ${LAYOUT})
set(CMAKE_INSTALL_MANIFEST_FILES "")
include(${RULES})

set(listed "")
foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
  string(APPEND listed "$ENV{DESTDIR}${file}\n")
endforeach()
file(WRITE "${MANIFEST}" "${listed}")
file(CHMOD "${MANIFEST}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
message(STATUS "The list of installed files: ${MANIFEST}")
