#!/usr/bin/env bash
# Memcheck on the example run: `pumping-multipliers valley 3` in a scratch copy
# of examples/valley under valgrind --error-exitcode=1 must be clean (no
# invalid access, no use of uninitialised values, no leak) and write the same
# files as the same run without valgrind. A failing run (a layer whose array
# is missing) is checked as well, since it leaves through the error path.
set -euo pipefail
cd "$(dirname "$0")/../.."

. .ci/packages.sh
install_missing cmake g++ valgrind libfast-float-dev

build=build-ci-valgrind
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPM_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target pumping-multipliers
binary="$PWD/$build/pumping-multipliers"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp -r examples/valley "$scratch/plain"
cp -r examples/valley "$scratch/memcheck"
(cd "$scratch/plain" && "$binary" valley 3)

memcheck=(valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite,indirect,possible
  --errors-for-leak-kinds=definite,indirect,possible --track-origins=yes --quiet)

echo "valgrind: pumping-multipliers valley 3"
(cd "$scratch/memcheck" && "${memcheck[@]}" --error-exitcode=1 "$binary" valley 3)
for f in utils-zoreziri-pumping_multipliers-irr.dat utils-zoreziri-pumping_multipliers-semi.dat; do
  cmp "$scratch/plain/$f" "$scratch/memcheck/$f"
done

# The error path: exit status 1 is the tool's own; valgrind's is 99.
echo "valgrind: pumping-multipliers valley 4 (no array for layer 4)"
status=0
(cd "$scratch/memcheck" && "${memcheck[@]}" --error-exitcode=99 "$binary" valley 4 2>"$scratch/failure.err") || status=$?
cat "$scratch/failure.err"
if [ "$status" -ne 1 ]; then
  echo "40-valgrind: expected exit status 1 from the failing run, got $status" >&2
  exit 1
fi
grep -q "Cannot open file: mf6-valley-hk4.ref" "$scratch/failure.err"
echo "valgrind: clean"
