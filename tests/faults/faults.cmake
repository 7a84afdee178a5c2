# Fault tests: full file system, paths of the wrong kind, unusual model names,
# concurrent runs, very long lines. They start the built binary and use POSIX
# calls (fork, namespaces, mounts), so they are built off Windows only.
if(NOT WIN32)
  pm_add_tool_tests(fault-tests
    tests/faults/child-process.cpp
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
    tests/faults/threads-test.cpp
  )
  gtest_discover_tests(fault-tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
endif()
