# vorlex_add_test(<name> SOURCES ... LIBS ... [LABELS ...]): one GoogleTest binary, each of its
# cases registered with CTest under the given labels.
find_package(GTest REQUIRED)
include(GoogleTest)

function(vorlex_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${T_LABELS}")
endfunction()
