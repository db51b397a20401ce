# SPDX-License-Identifier: MIT
# libFuzzer targets (VORLEX_FUZZ=ON, clang only).
#
# The project's own static libraries are compiled with coverage for the fuzzer
# and the address and undefined-behaviour checks, and each fuzz target links
# them, so the code under test is instrumented without being compiled again.
#
# vorlex_add_fuzz(<name> SOURCES <file>... [LIBS <lib>...] [CORPUS <dir>...]
#                 [ARGS <flag>...] [RUNS <n>])
#   CORPUS  seed directories, read only (tests/<area>/corpus/<name> by custom);
#           every input in them runs first, so a crash found once stays fixed.
#   ARGS    further libFuzzer flags, e.g. -max_len=8192 or -rss_limit_mb=2048.
#   RUNS    mutations of the bounded run (default VORLEX_FUZZ_RUNS).
# It adds the executable to fuzz_all and registers two CTest runs:
#   <name>       label fuzz: the corpus, then RUNS mutations from -seed=1, the
#                same inputs every time; new inputs go to the build tree.
#   <name>_long  label fuzz-long: VORLEX_FUZZ_LONG_SECONDS of search; crashes are
#                kept in ${CMAKE_BINARY_DIR}/fuzz-crashes/<name>/.

# Run as a script (cmake -P) by the bounded runs: a fresh output folder each
# time, so the same seed meets the same corpus and takes the same path.
if(CMAKE_SCRIPT_MODE_FILE)
  file(REMOVE_RECURSE ${FUZZ_WORK})
  file(MAKE_DIRECTORY ${FUZZ_WORK})
  separate_arguments(args UNIX_COMMAND "${FUZZ_ARGS}")
  execute_process(COMMAND ${FUZZER} ${args} ${FUZZ_WORK} ${FUZZ_CORPUS} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${FUZZER} found a fault (exit ${rc}); the input is in its artifact folder")
  endif()
  return()
endif()

set(VORLEX_FUZZ_RUNS 200000 CACHE STRING "Mutations per fuzz target in the bounded run")
set(VORLEX_FUZZ_LONG_SECONDS 600 CACHE STRING "Seconds per fuzz target in a long campaign")
set(VORLEX_FUZZ_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
    -fno-omit-frame-pointer)

if(VORLEX_FUZZ)
  add_custom_target(fuzz_all)
endif()

function(vorlex_add_fuzz name)
  if(NOT VORLEX_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "RUNS" "SOURCES;LIBS;CORPUS;ARGS" ${ARGN})
  if(NOT F_RUNS)
    set(F_RUNS ${VORLEX_FUZZ_RUNS})
  endif()
  # libFuzzer refuses a folder that is not there; a target may have no seeds yet.
  set(corpus)
  foreach(dir ${F_CORPUS})
    if(IS_DIRECTORY ${dir})
      list(APPEND corpus ${dir})
    endif()
  endforeach()
  set(F_CORPUS ${corpus})
  add_executable(${name} ${F_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${VORLEX_FUZZ_FLAGS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  add_dependencies(fuzz_all ${name})

  set(work ${CMAKE_BINARY_DIR}/fuzz/${name})
  set(crashes ${CMAKE_BINARY_DIR}/fuzz-crashes/${name})
  file(MAKE_DIRECTORY ${work}/long ${crashes})
  string(JOIN " " fuzz_args -seed=1 -runs=${F_RUNS} -artifact_prefix=${work}/ ${F_ARGS})
  add_test(NAME ${name}
           COMMAND ${CMAKE_COMMAND} -DFUZZER=$<TARGET_FILE:${name}> -DFUZZ_WORK=${work}/bounded
                   "-DFUZZ_ARGS=${fuzz_args}" "-DFUZZ_CORPUS=${F_CORPUS}"
                   -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE})
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 600)
  # The long run keeps what it learns in the build tree; -seed=0 draws a new seed each time.
  add_test(NAME ${name}_long
           COMMAND ${name} -seed=0 -max_total_time=${VORLEX_FUZZ_LONG_SECONDS}
                   -artifact_prefix=${crashes}/ -print_final_stats=1 ${F_ARGS}
                   ${work}/long ${F_CORPUS})
  math(EXPR long_timeout "${VORLEX_FUZZ_LONG_SECONDS} + 300")
  set_tests_properties(${name}_long PROPERTIES LABELS fuzz-long TIMEOUT ${long_timeout})
endfunction()

# Called once every library exists: instruments each static library of the
# project, and makes whatever links one link the sanitizer runtimes too.
function(vorlex_fuzz_instrument_libraries)
  if(NOT VORLEX_FUZZ)
    return()
  endif()
  set(dirs ${PROJECT_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t ${targets})
      get_target_property(type ${t} TYPE)
      if(type STREQUAL "STATIC_LIBRARY")
        target_compile_options(${t} PRIVATE ${VORLEX_FUZZ_FLAGS})
        target_link_options(${t} INTERFACE -fsanitize=address,undefined)
      endif()
    endforeach()
  endwhile()
endfunction()
