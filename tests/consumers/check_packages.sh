#!/bin/sh
# check_packages.sh <Linux build folder> <work folder> <version> <win64 build folder> <win32 build folder>
#
# The release packages as a user gets them, made by CPack from the Linux build:
# - the Debian package: its control fields (dependencies from dpkg-shlibdeps, section,
#   description), its shlibs and ldconfig trigger, the list of its files, its copyright file
#   with the licence, no error from lintian; then a consumer built against its unpacked tree;
# - the Windows zip: the list of its files, the add-ins and import libraries byte for byte
#   those of the two Windows builds' dist/ (which their own tests check), and the text for
#   Excel users, the licence and the notices of the MinGW-w64 run-time parts in the add-ins.
set -eu
build="$1" work="$2" version="$3" win64="$4" win32="$5"
here="$(cd "$(dirname "$0")" && pwd)"
major="${version%%.*}"

fail() { echo "FAILED: $*"; exit 1; }

rm -rf "$work"
mkdir -p "$work"
for bits in 64 32; do
  eval dir="\$win$bits"
  [ -f "$dir/dist/Telmarok.xll" ] || { echo "no $dir/dist/Telmarok.xll: build the win$bits preset first"; exit 77; }
done
(cd "$build" && cpack -B "$work/packages") >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack"; }
deb="$work/packages/telmarok_${version}_amd64.deb"
zip="$work/packages/Telmarok-$version-windows.zip"
[ -f "$deb" ] || fail "no $(basename "$deb")"
[ -f "$zip" ] || fail "no $(basename "$zip")"

echo "== $(basename "$deb")"
field() { dpkg-deb -f "$deb" "$1"; }
for expected in "Package=telmarok" "Version=$version" "Architecture=amd64" "Section=libdevel" "Priority=optional"; do
  got="$(field "${expected%%=*}")"
  [ "$got" = "${expected#*=}" ] || fail "${expected%%=*} is '$got', not '${expected#*=}'"
done
field Depends | grep -q 'libc6 (>= ' || fail "Depends names no libc6 version: $(field Depends)"
[ "$(field Description | wc -l)" -ge 3 ] || fail "the description has no long text"
[ "$(dpkg-deb -I "$deb" shlibs)" = "libtelmarok $major telmarok (>= $version)" ] || fail "shlibs: $(dpkg-deb -I "$deb" shlibs)"
dpkg-deb -I "$deb" triggers | grep -qx 'activate-noawait ldconfig' || fail "no ldconfig trigger"

# The files, with owners and where the links point.
dpkg-deb -c "$deb" | awk '{ $3 = $4 = $5 = ""; print }' | tr -s ' ' | LC_ALL=C sort -k 3 >"$work/deb.txt"
LC_ALL=C sort -k 3 >"$work/deb-expected.txt" <<LIST
drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/include/
drwxr-xr-x root/root ./usr/include/telmarok/
-rw-r--r-- root/root ./usr/include/telmarok/telmarok.h
drwxr-xr-x root/root ./usr/lib/
drwxr-xr-x root/root ./usr/lib/cmake/
drwxr-xr-x root/root ./usr/lib/cmake/Telmarok/
-rw-r--r-- root/root ./usr/lib/cmake/Telmarok/TelmarokConfig.cmake
-rw-r--r-- root/root ./usr/lib/cmake/Telmarok/TelmarokConfigVersion.cmake
-rw-r--r-- root/root ./usr/lib/cmake/Telmarok/TelmarokTargets-release.cmake
-rw-r--r-- root/root ./usr/lib/cmake/Telmarok/TelmarokTargets.cmake
-rw-r--r-- root/root ./usr/lib/libtelmarok.a
lrwxrwxrwx root/root ./usr/lib/libtelmarok.so -> libtelmarok.so.$major
lrwxrwxrwx root/root ./usr/lib/libtelmarok.so.$major -> libtelmarok.so.$version
-rw-r--r-- root/root ./usr/lib/libtelmarok.so.$version
drwxr-xr-x root/root ./usr/lib/pkgconfig/
-rw-r--r-- root/root ./usr/lib/pkgconfig/telmarok.pc
drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/doc/
drwxr-xr-x root/root ./usr/share/doc/telmarok/
-rw-r--r-- root/root ./usr/share/doc/telmarok/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/telmarok/copyright
LIST
diff -u "$work/deb-expected.txt" "$work/deb.txt" || fail "the package's files differ from the list above"

if command -v lintian >/dev/null; then
  lintian --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>&1 || true
  grep -v '^running with root privileges' "$work/lintian.txt" || true
  if grep -q '^E:' "$work/lintian.txt"; then
    fail "lintian reports errors"
  fi
else
  fail "lintian is not installed (scripts/install-deps installs it)"
fi

dpkg-deb -x "$deb" "$work/unpacked"
# The copyright file in Debian's machine-readable form, with the licence's terms of LICENSE.
copyright="$work/unpacked/usr/share/doc/telmarok/copyright"
head -n 1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
  || fail "the copyright file is not in Debian's machine-readable form"
grep -qx 'License: BSD-3-clause' "$copyright" || fail "the copyright file names no BSD-3-clause licence"
sed -n '/^Redistribution/,$p' "$here/../../LICENSE" | sed 's/^$/./; s/^/ /' >"$work/license-dep5.txt"
sed -n '/^ Redistribution/,$p' "$copyright" | cmp -s - "$work/license-dep5.txt" \
  || fail "the copyright file's licence text differs from LICENSE"
"$here/linux_consumers.sh" "$work/unpacked/usr" "$work/deb-consumers" "$version"

echo "== $(basename "$zip")"
top="Telmarok-$version-windows"
cmake -E tar tf "$zip" | LC_ALL=C sort >"$work/zip.txt"
LC_ALL=C sort >"$work/zip-expected.txt" <<LIST
$top/LICENSE.txt
$top/README.txt
$top/THIRD-PARTY-NOTICES.txt
$top/include/
$top/include/telmarok/
$top/include/telmarok/telmarok.h
$top/win32/
$top/win32/Telmarok.xll
$top/win32/libTelmarok.dll.a
$top/win64/
$top/win64/Telmarok.xll
$top/win64/libTelmarok.dll.a
LIST
diff -u "$work/zip-expected.txt" "$work/zip.txt" || fail "the zip's files differ from the list above"
mkdir -p "$work/zip"
(cd "$work/zip" && cmake -E tar xf "$zip")
for bits in 64 32; do
  eval dir="\$win$bits"
  for file in Telmarok.xll libTelmarok.dll.a; do
    cmp "$dir/dist/$file" "$work/zip/$top/win$bits/$file" || fail "win$bits/$file is not the one of $dir/dist"
  done
done
cmp "$here/../../numerics/telmarok.h" "$work/zip/$top/include/telmarok/telmarok.h" || fail "the zip's header"
cmp "$here/../../LICENSE" "$work/zip/$top/LICENSE.txt" || fail "the zip's LICENSE.txt is not LICENSE"
for phrase in 'GCC Runtime Library Exception' 'Zope Public License 2.1' 'Lucent Technologies'; do
  grep -qF "$phrase" "$work/zip/$top/THIRD-PARTY-NOTICES.txt" || fail "THIRD-PARTY-NOTICES.txt does not say: $phrase"
done
for phrase in 'win64\Telmarok.xll   for 64-bit Excel' 'win32\Telmarok.xll   for 32-bit Excel' Unblock 'Excel Add-ins'; do
  grep -qF "$phrase" "$work/zip/$top/README.txt" || fail "README.txt does not say: $phrase"
done
grep -qF "Telmarok $version" "$work/zip/$top/README.txt" || fail "README.txt does not name version $version"
echo "the zip holds the add-ins and import libraries of both Windows builds, the header and README.txt"
