# kv_add_library(NAME FOLDER [DEPS ...]): a static library of every .cpp in a
# subsystem folder, so that adding a file needs no edit here.
function(kv_add_library name folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${folder}/*.cpp ${folder}/*.c)
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${KORVANE_SOURCE_DIR})
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# kv_add_test_folder(NAME FOLDER [SHARDS n] [APART filter...] DEPS ...): one
# GoogleTest executable per test folder. CTest runs it as n shards (one
# process each, GoogleTest's own sharding), so that the start-up of a
# sanitized process is paid per shard, not per test. Each APART filter (a
# GoogleTest filter of slow tests: the comparisons with other programs, or
# a test that takes seconds on its own) runs as an entry of its own, named
# after the filter, in parallel with the shards, which leave it out.
set(KV_TEST_SHARDS 4 CACHE STRING "CTest entries per test executable")
function(kv_add_test_folder name folder)
  cmake_parse_arguments(ARG "" "SHARDS" "DEPS;APART" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${folder}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  # tests/test_main.cpp: GoogleTest's main plus the list of skipped tests,
  # which fail under KORVANE_REQUIRE_PEERS=1 (scripts/test); an executable
  # in which a test skipped and none failed exits with 77, which CTest
  # reports as a skipped entry.
  add_executable(${name} ${srcs} ${KORVANE_SOURCE_DIR}/tests/test_main.cpp)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest)
  target_compile_definitions(${name} PRIVATE
    KORVANE_SOURCE_DIR="${KORVANE_SOURCE_DIR}"
    KORVANE_FIXTURES="${KORVANE_SOURCE_DIR}/tests/fixtures"
    KORVANE_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set(env "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8")
  set(shards ${KV_TEST_SHARDS})
  if(ARG_SHARDS)
    set(shards ${ARG_SHARDS})
  endif()
  set(filter "*")
  if(ARG_APART)
    list(JOIN ARG_APART ":" apart)
    set(filter "-${apart}")
    foreach(one IN LISTS ARG_APART)
      string(REGEX REPLACE "[.]?[*]$" "" label "${one}")
      add_test(NAME ${name}.${label} COMMAND ${name} --gtest_filter=${one})
      # A filter that selects nothing (a renamed test) must not pass.
      set_tests_properties(${name}.${label} PROPERTIES ENVIRONMENT "${env}"
        FAIL_REGULAR_EXPRESSION "Running 0 tests from" SKIP_RETURN_CODE 77)
    endforeach()
  endif()
  math(EXPR last "${shards} - 1")
  foreach(i RANGE ${last})
    add_test(NAME ${name}.shard${i} COMMAND ${name} --gtest_filter=${filter})
    set_tests_properties(${name}.shard${i} PROPERTIES
      ENVIRONMENT "${env};GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${i}" SKIP_RETURN_CODE 77)
  endforeach()
endfunction()
