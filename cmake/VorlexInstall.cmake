# Installation of every edition that this tree builds, in two layouts of the same files:
#   component "system" (the default): PREFIX/lib/lv2, PREFIX/lib/vst, PREFIX/lib/clap, PREFIX/bin
#   component "user" (only when asked for, with the home folder as prefix): ~/.lv2, ~/.vst,
#     ~/.clap and ~/.local/bin, where hosts and shells look for one user's files.
# The Makefile's install, uninstall and deb targets choose between them; the Debian package
# is the system layout under /usr.

# Folders the install creates are readable by everyone, whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# Loaded with dlopen, never run: no execute bit, as Debian ships its plug-ins.
set(vorlex_module_permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# The editions present in this build, for the install tests.
set(VORLEX_INSTALL_EDITIONS "")

function(vorlex_install_layout component lv2_dir vst_dir clap_dir bin_dir)
  set(only_on_request ${ARGN})
  if(TARGET Vorlex)
    install(TARGETS Vorlex LIBRARY DESTINATION ${vst_dir}
      PERMISSIONS ${vorlex_module_permissions} COMPONENT ${component} ${only_on_request})
  endif()
  if(TARGET vorlex-render)
    install(TARGETS vorlex-render RUNTIME DESTINATION ${bin_dir}
      COMPONENT ${component} ${only_on_request})
  endif()
  if(TARGET vorlex_lv2)
    # Only what the bundle is made of, not whatever else the build left in its folder.
    install(DIRECTORY ${CMAKE_BINARY_DIR}/Vorlex.lv2 DESTINATION ${lv2_dir}
      FILE_PERMISSIONS ${vorlex_module_permissions}
      COMPONENT ${component} ${only_on_request}
      FILES_MATCHING PATTERN "*.ttl")
    # Binaries as targets, so that the package strips them all.
    install(TARGETS vorlex_lv2 LIBRARY DESTINATION ${lv2_dir}/Vorlex.lv2
      PERMISSIONS ${vorlex_module_permissions} COMPONENT ${component} ${only_on_request})
  endif()
  if(TARGET vorlex_clap)
    install(TARGETS vorlex_clap LIBRARY DESTINATION ${clap_dir}
      PERMISSIONS ${vorlex_module_permissions} COMPONENT ${component} ${only_on_request})
  endif()
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/VorlexLayouts.cmake)
vorlex_install_layout(system ${VORLEX_LAYOUT_system})
vorlex_install_layout(user ${VORLEX_LAYOUT_user} EXCLUDE_FROM_ALL)

foreach(edition Vorlex vorlex-render vorlex_lv2 vorlex_clap)
  if(TARGET ${edition})
    list(APPEND VORLEX_INSTALL_EDITIONS ${edition})
  endif()
endforeach()

# The Debian package: the system component under /usr.
set(VORLEX_DEB_MAINTAINER "Halvane, Inc. <plugins@halvane.com>"
  CACHE STRING "Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorlex)
set(CPACK_PACKAGE_VENDOR "Halvane, Inc.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${VORLEX_DEB_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tempo-synchronised beat-repeat audio effect")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};system;/")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_NAME vorlex)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VORLEX_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries each binary links against, as the installed Debian packages that provide them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(vorlex_formats "VST 2.4")
if(TARGET vorlex_lv2)
  string(PREPEND vorlex_formats "LV2, ")
  set(CPACK_DEBIAN_PACKAGE_PROVIDES lv2-plugin)
endif()
if(TARGET vorlex_clap)
  string(APPEND vorlex_formats ", CLAP")
endif()
# The long description under the summary line, wrapped as dpkg shows it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Vorlex follows the host's tempo and song position through a 16-step bar. At the
steps that a trigger pattern and two probabilities choose, it captures a slice of
the incoming audio and replays it, forwards or backwards, through a bit reducer,
sweeping filters, an auto-panner and a per-repeat decay. It comes with 32
factory programs and an editor embedded in the host's window.
.
This package holds the plug-in for ${vorlex_formats} hosts, and vorlex-render,
which runs it offline on audio files.")
include(CPack)
