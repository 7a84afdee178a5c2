#!/usr/bin/env bash
# Without memory tuning: the tool and every test built with PM_TUNE_MEMORY
# off (no allocator arena kept, no huge pages, no read buffer kept), as the
# sanitizer builds have it, but with the C library's own allocator. The
# output must not depend on the tuning; the tests of the tuning check that
# it does nothing here, or skip.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=build-ci-untuned
cmake -S . -B "$build" -DPM_BUILD_TESTS=ON -DPM_TUNE_MEMORY=OFF -DPM_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" -j"$(nproc)" --output-on-failure
