#!/usr/bin/env bash
# Install and package: `cmake --install` into a scratch prefix, a Debian
# package from cpack installed with dpkg -i; each installed binary runs the
# example model and writes the same files as the build tree's binary, and the
# manual page renders without warnings, from the checkout and installed;
# lintian finds nothing to warn of in the package.
set -euo pipefail
cd "$(dirname "$0")/../.."

. .ci/packages.sh
install_missing cmake g++ dpkg-dev man-db groff-base gzip binutils python3 lintian

build=build-ci-pkg
scratch=$(mktemp -d)
installed_package=""
cleanup() {
  if [ -n "$installed_package" ]; then dpkg -r pumping-multipliers >/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

fail() { echo "20-package: $*" >&2; exit 1; }

version=$(sed -n 's/^project(pumping-multipliers VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "no project version in CMakeLists.txt"

# Built from a copy of the checkout as a umask of 002 leaves it (files 0664,
# directories 0775), under that umask: the package's modes must come from
# the install rules alone.
source="$scratch/source"
mkdir "$source"
git ls-files -z | tar --null -T - -cf - | tar -xf - -C "$source"
chmod -R g+w "$source"
rm -rf "$build"
umask 002
# The package comes from a default configure, on a machine without
# GoogleTest (hidden from find_package): the tool is built and the tests are
# said to be skipped; asking for the tests there fails the configure.
configure_log=$(cmake -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPM_WARNINGS_AS_ERRORS=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON) || fail "a default configure without GoogleTest fails"
grep -q '^-- Tests: skipped, GoogleTest not found' <<<"$configure_log" \
  || fail "a default configure without GoogleTest does not say that the tests are skipped"
if cmake -S "$source" -B "$scratch/tests-on" -DPM_BUILD_TESTS=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >/dev/null 2>&1; then
  fail "-DPM_BUILD_TESTS=ON configures without GoogleTest"
fi
cmake --build "$build" -j"$(nproc)"

# A page renders cleanly when groff has nothing to say about it.
check_page() {
  local page=$1 warnings
  warnings=$( { zcat -f "$page" | groff -man -Tutf8 -ww >/dev/null; } 2>&1 )
  [ -z "$warnings" ] || fail "groff warns on $page: $warnings"
  MANWIDTH=80 man -l "$page" >"$scratch/page.txt" 2>"$scratch/page.err" || fail "man -l $page failed: $(cat "$scratch/page.err")"
  [ ! -s "$scratch/page.err" ] || fail "man -l $page: $(cat "$scratch/page.err")"
  for section in NAME SYNOPSIS DESCRIPTION FILES "EXIT STATUS" EXAMPLES; do
    grep -q "^$section" "$scratch/page.txt" || fail "$page has no $section section"
  done
  echo "manual page $page: renders without warnings"
}

# The example model in a scratch copy: silent, status 0, the files that the
# build tree's binary writes, every line ended by a line feed alone.
reference="$scratch/reference"
cp -r examples/valley "$reference"
(cd "$reference" && "$OLDPWD/$build/pumping-multipliers" valley 3)
run_example() {
  local binary=$1 dir
  dir=$(mktemp -d "$scratch/run.XXXX")
  cp -r examples/valley/. "$dir"
  (cd "$dir" && "$binary" valley 3 >stdout.txt 2>stderr.txt) || fail "$binary valley 3 failed: $(cat "$dir/stderr.txt")"
  [ ! -s "$dir/stdout.txt" ] && [ ! -s "$dir/stderr.txt" ] || fail "$binary valley 3 printed something"
  for set in irr semi; do
    local file=utils-zoreziri-pumping_multipliers-$set.dat
    cmp "$reference/$file" "$dir/$file" || fail "$binary: $file differs from the build tree's"
    [ "$(head -n 1 "$dir/$file")" = "single point" ] || fail "$file does not start with 'single point'"
    ! grep -q $'\r' "$dir/$file" || fail "$file has a carriage return"
  done
  [ "$("$binary" --version)" = "pumping-multipliers $version" ] || fail "$binary --version is not $version"
  echo "$binary valley 3: $(($(wc -l <"$dir/utils-zoreziri-pumping_multipliers-irr.dat") - 1)) irrigation and $(($(wc -l <"$dir/utils-zoreziri-pumping_multipliers-semi.dat") - 1)) semi wells, same files as the build tree"
}

check_page man/pumping-multipliers.1

# cmake --install into a scratch prefix.
prefix="$scratch/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
[ -x "$prefix/bin/pumping-multipliers" ] || fail "no $prefix/bin/pumping-multipliers"
check_page "$prefix/share/man/man1/pumping-multipliers.1.gz"
run_example "$prefix/bin/pumping-multipliers"

# The Debian package, installed with dpkg -i.
(cd "$build" && cpack -G DEB >/dev/null)
deb="$build/pumping-multipliers_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "cpack made no $deb"
# Every error and warning fails the stage; lintian's notes (I:) do not.
lintian_status=0
lintian_report=$(lintian --fail-on error,warning --tag-display-limit 0 "$deb" 2>&1) || lintian_status=$?
lintian_report=$(grep -v '^running with root privileges' <<<"$lintian_report" || true)
[ "$lintian_status" = 0 ] || fail "lintian finds errors or warnings in $deb:
$lintian_report"
echo "lintian: no error and no warning in $(basename "$deb")"
dpkg-deb --field "$deb" Package Version Depends
dpkg-deb --contents "$deb" | awk '{print $6}' >"$scratch/contents.txt"
grep -v '/examples/' "$scratch/contents.txt"
echo "... and $(grep -c '/examples/.*[^/]$' "$scratch/contents.txt") files of the example models"
doc=./usr/share/doc/pumping-multipliers
for file in copyright LICENSE README.md examples/valley/mf6-valley-hk1.ref examples/calibration/basin.pst \
    examples/calibration/forward_run.sh examples/calibration/forward_run.bat; do
  grep -qx "$doc/$file" "$scratch/contents.txt" || fail "the package has no $doc/$file"
done
# (dpkg may leave /usr/share/doc out on slim images: the files are checked
# in the package, and used from an unpacked copy.)
dpkg-deb -x "$deb" "$scratch/unpacked"
grep -q '^License: MIT' "$scratch/unpacked/$doc/copyright" || fail "the copyright file names no licence"
if readelf -S "$scratch/unpacked/usr/bin/pumping-multipliers" | grep -q '\.symtab'; then
  fail "the packaged binary is not stripped"
fi
[ -x "$scratch/unpacked/$doc/examples/calibration/forward_run.sh" ] || fail "the packaged forward_run.sh is not executable"
python3 tests/run/calibration-example.py "$scratch/unpacked/$doc/examples/calibration" \
  "$scratch/unpacked/usr/bin/pumping-multipliers" || fail "the packaged calibration example fails"
if dpkg -s pumping-multipliers >/dev/null 2>&1; then
  echo "note: a pumping-multipliers package was already installed (left by an earlier run?); replacing it"
fi
dpkg -i "$deb" >/dev/null
installed_package=yes
dpkg -L pumping-multipliers | grep -qx /usr/bin/pumping-multipliers || fail "the package has no /usr/bin/pumping-multipliers"
run_example /usr/bin/pumping-multipliers
page=/usr/share/man/man1/pumping-multipliers.1.gz
if [ -f "$page" ]; then
  check_page "$page"
  [ "$(man -w pumping-multipliers)" = "$page" ] || fail "man -w pumping-multipliers does not find $page"
else
  # dpkg may be set to leave out manual pages (path-exclude on slim images).
  check_page "$scratch/unpacked$page"
  echo "note: dpkg left out $page on this machine (path-exclude); checked the page in the package"
fi
dpkg -r pumping-multipliers >/dev/null
installed_package=""
[ ! -e /usr/bin/pumping-multipliers ] || fail "dpkg -r left /usr/bin/pumping-multipliers"
echo "package $(basename "$deb"): installed, ran the example, removed"
