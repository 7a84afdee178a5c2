find_package(GTest REQUIRED)
include(GoogleTest)

add_executable(unit-tests
  tests/platform/utf8-test.cpp
  tests/platform/text-test.cpp
  tests/platform/integer-test.cpp
  tests/platform/double-test.cpp
  tests/platform/double-text-test.cpp
  tests/platform/input-file-test.cpp
  tests/platform/file-read-test.cpp
  tests/platform/line-cursor-test.cpp
  tests/platform/line-stream-test.cpp
  tests/platform/text-pieces-test.cpp
  tests/platform/file-write-test.cpp
  tests/platform/parallel-test.cpp
  tests/platform/quoted-test.cpp
  tests/input/csv-table-test.cpp
  tests/input/hk-array-test.cpp
  tests/allocation/share-map-test.cpp
  tests/allocation/multiplier-files-test.cpp
  tests/test-dir.cpp
)
target_include_directories(unit-tests PRIVATE tests)
target_link_libraries(unit-tests PRIVATE pumping_core GTest::gtest GTest::gtest_main)
gtest_discover_tests(unit-tests DISCOVERY_TIMEOUT 60)

# run-test.cpp starts the binary with fork and exec, which Windows lacks
# (tests/run/run-tool.h starts it on both).
if(NOT WIN32)
add_executable(run-tests tests/run/run-test.cpp tests/test-dir.cpp)
target_include_directories(run-tests PRIVATE tests)
target_link_libraries(run-tests PRIVATE GTest::gtest GTest::gtest_main)
target_compile_definitions(run-tests PRIVATE PM_BINARY="$<TARGET_FILE:pumping-multipliers>")
add_dependencies(run-tests pumping-multipliers)
gtest_discover_tests(run-tests DISCOVERY_TIMEOUT 60)
endif()

add_executable(help-tests tests/run/help-test.cpp tests/run/run-tool.cpp tests/test-dir.cpp)
target_include_directories(help-tests PRIVATE tests)
target_link_libraries(help-tests PRIVATE GTest::gtest GTest::gtest_main)
target_compile_definitions(help-tests PRIVATE PM_BINARY="$<TARGET_FILE:pumping-multipliers>" PM_VERSION="${PROJECT_VERSION}")
add_dependencies(help-tests pumping-multipliers)
gtest_discover_tests(help-tests DISCOVERY_TIMEOUT 60)

add_executable(check-tests tests/run/check-test.cpp tests/run/run-tool.cpp tests/test-dir.cpp)
target_include_directories(check-tests PRIVATE tests)
target_link_libraries(check-tests PRIVATE GTest::gtest GTest::gtest_main)
target_compile_definitions(check-tests PRIVATE PM_BINARY="$<TARGET_FILE:pumping-multipliers>"
                                               PM_EXAMPLE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/examples/valley")
add_dependencies(check-tests pumping-multipliers)
gtest_discover_tests(check-tests DISCOVERY_TIMEOUT 60)
include(tests/faults/faults.cmake)

# Random models, some with faults, checked against a slow model of the whole job.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_FOUND AND NOT CMAKE_CROSSCOMPILING)
  add_test(NAME differential-run
           COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tests/run/differential-run.py
                   $<TARGET_FILE:pumping-multipliers> 1000)
endif()
