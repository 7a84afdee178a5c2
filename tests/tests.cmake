find_package(GTest REQUIRED)
include(GoogleTest)

add_executable(unit-tests
  tests/platform/utf8-test.cpp
  tests/platform/text-test.cpp
  tests/platform/caseless-names-test.cpp
  tests/platform/integer-test.cpp
  tests/platform/double-test.cpp
  tests/platform/double-text-test.cpp
  tests/platform/input-file-test.cpp
  tests/platform/file-read-test.cpp
  tests/platform/line-cursor-test.cpp
  tests/platform/line-stream-test.cpp
  tests/platform/text-pieces-test.cpp
  tests/platform/word-bytes-test.cpp
  tests/platform/features-test.cpp
  tests/platform/file-write-test.cpp
  tests/platform/signal-cleanup-test.cpp
  tests/platform/leftover-sweep-test.cpp
  tests/platform/cgroup-limits-test.cpp
  tests/platform/parallel-test.cpp
  tests/platform/memory-test.cpp
  tests/platform/quoted-test.cpp
  tests/input/csv-table-test.cpp
  tests/input/line-shape-test.cpp
  tests/input/hk-array-test.cpp
  tests/allocation/share-key-test.cpp
  tests/allocation/share-map-test.cpp
  tests/allocation/row-order-test.cpp
  tests/allocation/positions-test.cpp
  tests/allocation/weigh-test.cpp
  tests/allocation/share-map-build-test.cpp
  tests/allocation/share-map-fixture.cpp
  tests/allocation/multiplier-files-test.cpp
  tests/fill-test.cpp
  tests/mistakes-test.cpp
  tests/run-plan-test.cpp
  tests/test-dir.cpp
)
target_include_directories(unit-tests PRIVATE tests)
target_link_libraries(unit-tests PRIVATE pumping_core GTest::gtest GTest::gtest_main)
gtest_discover_tests(unit-tests DISCOVERY_TIMEOUT 60)

# A test program that runs the built binary: through tests/run/run-tool.h,
# on the model of tests/model-fixture.h, which takes the output names from
# src/allocation/multiplier-files.h.
function(pm_add_tool_tests name)
  add_executable(${name} ${ARGN} tests/run/run-tool.cpp tests/model-fixture.cpp tests/test-dir.cpp)
  target_include_directories(${name} PRIVATE tests src)
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE PM_BINARY="$<TARGET_FILE:pumping-multipliers>")
  add_dependencies(${name} pumping-multipliers)
endfunction()

# Built off Windows only: its runs have not been tried under Wine.
if(NOT WIN32)
  pm_add_tool_tests(run-tests tests/run/run-test.cpp)
  gtest_discover_tests(run-tests DISCOVERY_TIMEOUT 60)
endif()

pm_add_tool_tests(help-tests tests/run/help-test.cpp)
target_compile_definitions(help-tests PRIVATE PM_VERSION="${PROJECT_VERSION}"
                           PM_EXAMPLE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/examples/valley")
gtest_discover_tests(help-tests DISCOVERY_TIMEOUT 60)

pm_add_tool_tests(check-tests tests/run/check-test.cpp)
target_compile_definitions(check-tests PRIVATE PM_EXAMPLE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/examples/valley")
gtest_discover_tests(check-tests DISCOVERY_TIMEOUT 60)
include(tests/faults/faults.cmake)

# Random models, some with faults, checked against a slow model of the whole job.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_FOUND AND NOT CMAKE_CROSSCOMPILING)
  add_test(NAME differential-run
           COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tests/run/differential-run.py
                   $<TARGET_FILE:pumping-multipliers> 1000)
  # The README's commands for arrays of other layouts, as printed, run by sh and awk.
  if(NOT WIN32)
    add_test(NAME readme-recipes
             COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tests/run/readme-recipes.py
                     ${CMAKE_CURRENT_SOURCE_DIR}/README.md $<TARGET_FILE:pumping-multipliers>)
    # The calibration example's templates filled and its forward run run, up
    # to mf6 (a stand-in when mf6 is not installed).
    add_test(NAME calibration-example
             COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tests/run/calibration-example.py
                     ${CMAKE_CURRENT_SOURCE_DIR}/examples/calibration $<TARGET_FILE:pumping-multipliers>)
  endif()
endif()
