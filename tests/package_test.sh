#!/usr/bin/env bash
# The installed programs: `cmake --install` into a folder, and the Debian
# package that cpack makes, unpacked into a temporary root with dpkg -x. There
# every program and man page is in place, `man -l` renders each page, and the
# installed corvsetup installs the installed sample with the installed
# corv_ins and progman, without a display.
#   package_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
programs=(corv_ins corvsetup progman mkdist szdd)
for tool in cpack dpkg-deb man readelf gzip; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
work=$(mktemp -d)
progman_pid=""
cleanup() {
  # Only the Program Manager this test's run started, by its process id.
  if [ -n "$progman_pid" ]; then kill "$progman_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# cmake --install: the programs, their man pages, the docs, the sample.
cmake --install "$build" --prefix "$work/direct" >/dev/null
for program in "${programs[@]}"; do
  [ -x "$work/direct/bin/$program" ] || fail "cmake --install left out bin/$program"
  [ -f "$work/direct/share/man/man1/$program.1.gz" ] || fail "no gzipped man page for $program"
done
[ -f "$work/direct/share/doc/corvane-setup/README.md" ] || fail "cmake --install left out the README"
[ -f "$work/direct/share/corvane/examples/disk1/install.inf" ] || fail "cmake --install left out the sample"
for extra in "$work/direct/bin/"*; do
  case " ${programs[*]} " in *" $(basename "$extra") "*) ;; *) fail "bin/ holds $(basename "$extra")";; esac
done
# The program that only corvsetup starts, where corvsetup looks for it.
[ -x "$work/direct/libexec/corvane/corvsetup-ask" ] || fail "cmake --install left out libexec/corvane/corvsetup-ask"

# The Debian package, unpacked into a root of its own.
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log" >&2; fail "cpack -G DEB failed"; }
deb=$(ls "$work"/package/*.deb)
dpkg-deb --field "$deb" Depends | grep -q libqt6 || fail "the package does not depend on Qt: $(dpkg-deb --field "$deb" Depends)"
maintainer=$(dpkg-deb --field "$deb" Maintainer)
[ "$maintainer" = "Corvane setup maintainers <maintainers@corvane.invalid>" ] || fail "the Maintainer field is '$maintainer'"
root=$work/root
dpkg -x "$deb" "$root"
copyright=$root/usr/share/doc/corvane-setup/copyright
[ -f "$copyright" ] || fail "the package has no /usr/share/doc/corvane-setup/copyright"
for field in Format Upstream-Name Files Copyright License; do
  grep -q "^$field: " "$copyright" || fail "the copyright file has no $field field"
done
[ -x "$root/usr/libexec/corvane/corvsetup-ask" ] || fail "the package has no /usr/libexec/corvane/corvsetup-ask"
for program in "${programs[@]}"; do
  [ -x "$root/usr/bin/$program" ] || fail "the package has no /usr/bin/$program"
  # Stripped: no symbol table, no debugging sections.
  sections=$(readelf -S --wide "$root/usr/bin/$program")
  ! grep -Eq '\.(symtab|debug_[a-z]+) ' <<<"$sections" || fail "/usr/bin/$program is not stripped"
  page=$root/usr/share/man/man1/$program.1.gz
  [ -f "$page" ] || fail "the package has no gzipped man page for $program: $(ls "$root/usr/share/man/man1")"
  gzip -t "$page" || fail "$page is not a whole gzip file"
  rendered=$(MANWIDTH=80 man -l "$page" 2>"$work/man.err") || fail "man -l $page failed: $(cat "$work/man.err")"
  [ ! -s "$work/man.err" ] || fail "man -l $page warned: $(cat "$work/man.err")"
  for heading in NAME SYNOPSIS DESCRIPTION; do
    grep -q "^$heading" <<<"$rendered" || fail "the page of $program has no $heading"
  done
  grep -q -- "--version" <<<"$rendered" || fail "the page of $program does not list --version"
  grep -Eq "^       $program +- " <<<"$rendered" || fail "the page of $program does not name it: $(head -5 <<<"$rendered")"
  # Each option and argument is an entry of its own: its name alone or with
  # its text after a gap, never run together with the next one's.
  grep -Eq "^       --version +Show the version and exit\.$|^       --version$" <<<"$rendered" ||
    fail "the page of $program runs --version into its neighbours: $(grep -n -- --version <<<"$rendered")"
done
pages=$root/usr/share/man/man1
[ "$(ls "$pages" | grep -vc '\.1\.gz$')" -eq 0 ] || fail "man pages not gzipped: $(ls "$pages")"
mkdist_page=$(MANWIDTH=80 man -l "$pages/mkdist.1.gz")
grep -A1 -x "       INSTALL.INF" <<<"$mkdist_page" | grep -qx "              The setup script." ||
  fail "the mkdist page runs its arguments together: $(grep -A1 INSTALL.INF <<<"$mkdist_page")"
szdd_page=$(MANWIDTH=80 man -l "$pages/szdd.1.gz")
grep -q "compress IN into OUT, or expand IN" <<<"$szdd_page" || fail "the szdd page cuts its words: $szdd_page"

# The installed sample, installed by the installed programs.
prefix=$work/prefix
examples=$root/usr/share/corvane/examples
status=0
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u CORVANE_PREFIX \
  "$root/usr/bin/corvsetup" --prefix "$prefix" --unattended "$examples/disk1" "$examples/disk2" </dev/null) || status=$?
if [ -f "$prefix/progman.lock" ]; then progman_pid=$(head -n 1 "$prefix/progman.lock"); fi
[ "$status" -eq 0 ] || fail "the installed corvsetup ended with status $status: $out"
[ "$out" = "corvsetup: completed (exit status 0); c:\\windows\\corvane is $prefix/drive_c/WINDOWS/corvane" ] ||
  fail "unexpected outcome: $out"
[ -n "$progman_pid" ] && [ "$(readlink "/proc/$progman_pid/exe")" = "$root/usr/bin/progman" ] ||
  fail "the Program Manager that ran is not the installed one"
for file in corvane.exe cal.exe readme.txt; do
  cmp -s "$source/examples/product/$file" "$prefix/drive_c/WINDOWS/corvane/$file" || fail "$file is not the product's"
done
"$root/usr/bin/progman" --prefix "$prefix" --list | grep -q "^Group	Corvane$" || fail "no group Corvane"
# The installed launcher finds its helper: on a display that nobody serves,
# the question ends without an answer (without the helper it could not start it).
asked=$(env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:64999 \
  "$root/usr/bin/corvsetup" uninstall --last --prefix "$prefix" </dev/null 2>&1) || true
grep -q "the question before the uninstall ended without an answer" <<<"$asked" ||
  fail "the installed corvsetup did not ask through its corvsetup-ask: $asked"
echo "package: installs into a temporary root; the installed programs installed the sample"
