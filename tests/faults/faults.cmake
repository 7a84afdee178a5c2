# Fault tests: full file system, paths of the wrong kind, unusual model names,
# concurrent runs, very long lines. They start the built binary and use POSIX
# calls (fork, namespaces, mounts), so they are built off Windows only.
if(NOT WIN32)
  add_executable(fault-tests
    tests/faults/fault-model.cpp
    tests/faults/full-disk-test.cpp
    tests/faults/hostile-paths-test.cpp
    tests/faults/hostile-inputs-test.cpp
    tests/faults/precedence-test.cpp
    tests/faults/concurrent-runs-test.cpp
    tests/faults/long-line-test.cpp
    tests/faults/write-limits-test.cpp
    tests/faults/memory-limits-test.cpp
    tests/faults/changing-inputs-test.cpp
    tests/faults/replace-test.cpp
    tests/run/run-tool.cpp
    tests/test-dir.cpp
  )
  target_include_directories(fault-tests PRIVATE tests)
  target_link_libraries(fault-tests PRIVATE GTest::gtest GTest::gtest_main)
  target_compile_definitions(fault-tests PRIVATE PM_BINARY="$<TARGET_FILE:pumping-multipliers>")
  add_dependencies(fault-tests pumping-multipliers)
  gtest_discover_tests(fault-tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
endif()
