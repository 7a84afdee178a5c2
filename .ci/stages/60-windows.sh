#!/usr/bin/env bash
# Windows: cross-compile with MinGW-w64 (GoogleTest built from Debian's
# /usr/src/googletest with the same toolchain), run the whole test suite under
# Wine through CMake's cross-compiling emulator, then run the example model
# with pumping-multipliers.exe, from LF and from CR LF input, and compare its
# files byte for byte with those of a Linux build. Ends with the Windows zip.
set -euo pipefail
cd "$(dirname "$0")/../.."

. .ci/packages.sh
install_missing cmake g++ g++-mingw-w64-x86-64 wine wine64 googletest

fail() { echo "60-windows: $*" >&2; exit 1; }

root=$PWD
build=build-ci-win
toolchain=$root/cmake/mingw-toolchain.cmake
jobs=$(nproc)
rm -rf "$build" "$build-native"
mkdir -p "$build"

# A Wine prefix of this build's own; no Mono or Gecko installers, no debug
# chatter. The server is kept up for the whole stage (one start instead of
# one per test) and stopped at the end.
export WINEPREFIX=$root/$build/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
wine_ok=yes
mkdir -p "$WINEPREFIX"
if ! "$wineserver" -p >"$build/wineserver.log" 2>&1; then
  wine_ok=""
  echo "60-windows: Wine cannot start here ($wineserver -p failed):" >&2
  cat "$build/wineserver.log" >&2
else
  trap '"$wineserver" -k || true' EXIT
  if ! wineboot --init >"$build/wineboot.log" 2>&1 || ! "$wine" cmd /c exit 0 >>"$build/wineboot.log" 2>&1; then
    wine_ok=""
    echo "60-windows: Wine cannot start here (wineboot --init, or cmd /c exit 0, failed):" >&2
    cat "$build/wineboot.log" >&2
  fi
fi

echo "GoogleTest for Windows from /usr/src/googletest"
cmake -S /usr/src/googletest -B "$build/googletest" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$root/$build/googletest-install" >/dev/null
cmake --build "$build/googletest" -j"$jobs" >/dev/null
cmake --install "$build/googletest" >/dev/null

if [ -n "$wine_ok" ]; then
  tests=ON
else
  # Without Wine the test programs cannot run (not even to list their tests).
  tests=OFF
  echo "60-windows: building without tests: the cross-build only" >&2
fi
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_PREFIX_PATH="$root/$build/googletest-install" \
  -DCMAKE_BUILD_TYPE=Release -DPM_WARNINGS_AS_ERRORS=ON -DPM_BUILD_TESTS=$tests >/dev/null
cmake --build "$build" -j"$jobs"
exe=$root/$build/pumping-multipliers.exe
x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\tDLL Name: /needs /p'

(cd "$build" && cpack -G ZIP >/dev/null)
zip=$(ls "$build"/pumping-multipliers-*-windows-x86_64.zip)
cmake -E tar tf "$zip" >"$build/zip-contents.txt"
grep -v '/examples/' "$build/zip-contents.txt"
for file in pumping-multipliers.exe README.md LICENSE.txt examples/valley/mf6-valley-hk1.ref \
    examples/calibration/basin.pst examples/calibration/forward_run.bat; do
  grep -q "/$file\$" "$build/zip-contents.txt" || { echo "60-windows: the zip has no $file" >&2; exit 1; }
done
echo "... and the example models"

[ -n "$wine_ok" ] || exit 0

# Under Wine a test program now and then fails to start at all, under the
# load of the whole suite at once: it ends at once with no output, or its own
# start of the tool returns -1 (seen in 2 of 6 runs of this stage, never in
# 90 runs of one such program alone, 15 at a time). A test that fails is run
# again, up to three times in all; one that fails each time fails the stage.
ctest --test-dir "$build" -j"$jobs" --output-on-failure --repeat until-pass:3

# The example model: the same files as a Linux build writes, from LF input
# and from the same input with CR LF line ends.
cmake -S . -B "$build-native" -DCMAKE_BUILD_TYPE=Release -DPM_BUILD_TESTS=OFF >/dev/null
cmake --build "$build-native" -j"$jobs" --target pumping-multipliers >/dev/null
scratch=$(mktemp -d)
cp -r examples/valley "$scratch/linux"
(cd "$scratch/linux" && "$root/$build-native/pumping-multipliers" valley 3)
cp -r examples/valley "$scratch/lf"
cp -r examples/valley "$scratch/crlf"
for f in "$scratch"/crlf/*.ref "$scratch"/crlf/*.csv; do sed -i 's/$/\r/' "$f"; done
for variant in lf crlf; do
  (cd "$scratch/$variant" && "$wine" "$exe" valley 3 >stdout.txt 2>stderr.txt) ||
    fail "pumping-multipliers.exe valley 3 ($variant input) failed: $(cat "$scratch/$variant/stderr.txt")"
  [ ! -s "$scratch/$variant/stdout.txt" ] && [ ! -s "$scratch/$variant/stderr.txt" ] ||
    fail "pumping-multipliers.exe valley 3 ($variant input) printed something"
  for set in irr semi; do
    file=utils-zoreziri-pumping_multipliers-$set.dat
    cmp "$scratch/linux/$file" "$scratch/$variant/$file" || fail "$file ($variant input) differs from the Linux build's"
  done
  echo "pumping-multipliers.exe valley 3, $variant input: the Linux build's files, byte for byte"
done
[ "$("$wine" "$exe" --version | tr -d '\r')" = "$("$root/$build-native/pumping-multipliers" --version)" ] ||
  fail "pumping-multipliers.exe --version differs from the Linux build's"
rm -rf "$scratch"
