# SPDX-License-Identifier: MIT
# The Debian package: the system layout under /usr, with Debian's copyright file and changelog.
# Its name, maintainer and description follow what Debian's lintian asks of a package.

# The editions present in this build, for the install tests.
set(VORLEX_INSTALL_EDITIONS "")
foreach(edition Vorlex vorlex-render vorlex_lv2 vorlex_clap)
  if(TARGET ${edition})
    list(APPEND VORLEX_INSTALL_EDITIONS ${edition})
  endif()
endforeach()

# No comma in the name: the field is a list of contacts split at commas.
set(VORLEX_DEB_MAINTAINER "Halvane Inc. <packages@halvane.com>"
  CACHE STRING "Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorlex)
set(CPACK_PACKAGE_VENDOR "Halvane, Inc.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${VORLEX_DEB_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tempo-synchronised beat-repeat audio effect")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_CMAKE_PROJECTS
  "${CMAKE_BINARY_DIR};${PROJECT_NAME};system;/" "${CMAKE_BINARY_DIR};${PROJECT_NAME};deb;/")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_NAME vorlex)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VORLEX_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://halvane.com/plugins/vorlex)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The libraries each binary links against, as the installed Debian packages that provide them.
# CPack's own lookup would also give the package ldconfig calls, since the plug-ins are shared
# objects under /usr/lib; but they are loaded by path and are no libraries for the linker, so
# the dependencies come from dpkg-shlibdeps run on the built binaries instead.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_VORLEX_BUILT_LIST ${CMAKE_BINARY_DIR}/cmake/install/built.txt)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/VorlexPackageDepends.cmake)

set(vorlex_formats "VST 2.4")
if(TARGET vorlex_lv2)
  string(PREPEND vorlex_formats "LV2, ")
  set(CPACK_DEBIAN_PACKAGE_PROVIDES lv2-plugin)
endif()
if(TARGET vorlex_clap)
  string(APPEND vorlex_formats ", CLAP")
endif()
# The long description under the summary line, wrapped within 80 columns as dpkg shows it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Vorlex follows the host's tempo and song position through a 16-step bar.
At the steps that a trigger pattern and two probabilities choose, it captures
a slice of the incoming audio and replays it, forwards or backwards, through a
bit reducer, sweeping filters, an auto-panner and a per-repeat decay. It comes
with 32 factory programs and an editor embedded in the host's window.
.
This package holds the plug-in for ${vorlex_formats} hosts, and vorlex-render,
which runs it offline on audio files.")
include(CPack)
