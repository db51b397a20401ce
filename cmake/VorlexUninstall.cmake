# Removes the files one install put down:
#   cmake -DMANIFEST=<list> -DROOT=<DESTDIR and prefix> -DLAYOUT=<user|system> -P VorlexUninstall.cmake
# The list is what the install wrote. Without it (a cleaned build folder), the files Vorlex
# installs in that layout under ROOT go, those names being Vorlex's own.
# The plug-in folders are shared with other plug-ins and stay; the LV2 bundle folder is
# Vorlex's own and goes once it is empty.
include(${CMAKE_CURRENT_LIST_DIR}/VorlexLayouts.cmake)
if(NOT MANIFEST OR NOT ROOT OR NOT DEFINED VORLEX_LAYOUT_${LAYOUT})
  message(FATAL_ERROR "Usage: cmake -DMANIFEST=<install list> -DROOT=<dir> -DLAYOUT=user|system "
    "-P ${CMAKE_CURRENT_LIST_FILE}")
endif()

if(EXISTS "${MANIFEST}")
  file(STRINGS "${MANIFEST}" installed)
else()
  message(STATUS "No install list ${MANIFEST}: removing Vorlex's files under ${ROOT}")
  list(GET VORLEX_LAYOUT_${LAYOUT} 0 lv2_dir)
  list(GET VORLEX_LAYOUT_${LAYOUT} 1 vst_dir)
  list(GET VORLEX_LAYOUT_${LAYOUT} 2 clap_dir)
  list(GET VORLEX_LAYOUT_${LAYOUT} 3 bin_dir)
  set(installed ${ROOT}/${vst_dir}/Vorlex.so ${ROOT}/${clap_dir}/Vorlex.clap
    ${ROOT}/${bin_dir}/vorlex-render)
  foreach(file IN LISTS VORLEX_LV2_FILES)
    list(APPEND installed ${ROOT}/${lv2_dir}/${file})
  endforeach()
endif()

set(bundles "")
set(removed 0)
foreach(file IN LISTS installed)
  if(EXISTS "${file}" OR IS_SYMLINK "${file}")
    message(STATUS "Removing ${file}")
    file(REMOVE "${file}")
    if(EXISTS "${file}")
      message(FATAL_ERROR "Cannot remove ${file}")
    endif()
    math(EXPR removed "${removed} + 1")
  endif()
  get_filename_component(dir "${file}" DIRECTORY)
  if(dir MATCHES "/Vorlex\\.lv2$")
    list(APPEND bundles "${dir}")
  endif()
endforeach()

list(REMOVE_DUPLICATES bundles)
foreach(dir IN LISTS bundles)
  file(GLOB left "${dir}/*" "${dir}/.*")
  if(IS_DIRECTORY "${dir}" AND NOT left)
    message(STATUS "Removing ${dir}")
    file(REMOVE_RECURSE "${dir}")
  endif()
endforeach()
file(REMOVE "${MANIFEST}")
message(STATUS "Uninstalled ${removed} files")
