#!/usr/bin/env bash
# ThreadSanitizer: the layers, tables and wells are worked on by several
# threads at once; every test runs again with the tool and the tests built to
# report any data race. The line of more than 2 GiB is left out: the
# sanitizer's shadow memory would need several times that.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=build-ci-tsan
cmake -S . -B "$build" -DPM_BUILD_TESTS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPM_WARNINGS_AS_ERRORS=ON \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" >/dev/null
cmake --build "$build" -j"$(nproc)"
TSAN_OPTIONS="halt_on_error=1" ctest --test-dir "$build" -j"$(nproc)" --output-on-failure -E MoreThanTwoGigabytes
