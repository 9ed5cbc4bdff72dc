#!/bin/sh
# check_debian_root.sh <runtime .deb> <development .deb> <work folder> <version>
#
# The Debian packages installed, used and removed as dpkg does it, in a throw-away root below
# <work folder> (dpkg --root: its own package database and files, nothing of this machine's
# touched): the database starts as a copy of this machine's, so that the packages' dependencies
# are checked against what is really installed here. Both packages are installed, the
# consumers are built against the root's /usr and run, then both packages are purged, and the
# root must hold exactly what it held before.
set -eu
runtime="$1" development="$2" work="$3" version="$4"
here="$(cd "$(dirname "$0")" && pwd)"
major="${version%%.*}"

fail() { echo "FAILED: $*"; exit 1; }

rm -rf "$work"
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
cp /var/lib/dpkg/status "$root/var/lib/dpkg/status"
touch "$root/var/lib/dpkg/available"
in_root() { dpkg --root="$root" --log=/dev/null "$@"; }
tree() { (cd "$root" && find . -path ./var/lib/dpkg -prune -o -print | LC_ALL=C sort); }
tree >"$work/before.txt"

echo "== dpkg --root=$root --install $(basename "$runtime") $(basename "$development")"
in_root --install "$runtime" "$development" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "dpkg --install"; }
for package in "libtelmarok$major" libtelmarok-dev; do
  status="$(dpkg-query --root="$root" -W -f '${Status} ${Version}' "$package" 2>/dev/null || true)"
  [ "$status" = "install ok installed $version" ] || fail "$package is '$status' after the install"
done

"$here/linux_consumers.sh" "$root/usr" "$work/consumers" "$version" "$root"

# The README's quick start for C, as a user with these packages types it: its app.c, its cc
# command (with the root as pkg-config's sysroot, and the library's folder as the program's
# RUNPATH, which an installed package leaves to ld.so), and the line it says ./app prints.
readme="$here/../../README.md"
sed -n '/^## Quick start: C/,/^## /p' "$readme" >"$work/quick-start.md"
sed -n '/^```c$/,/^```$/p' "$work/quick-start.md" | sed '1d;$d' >"$work/app.c"
command="$(sed -n 's/^\$ \(cc app\.c .*\) && \.\/app$/\1/p' "$work/quick-start.md")"
promised="$(sed -n '/^\$ cc app\.c /{n;p;q}' "$work/quick-start.md")"
[ -s "$work/app.c" ] && [ -n "$command" ] && [ -n "$promised" ] \
  || fail "the README's quick start for C has no app.c, no line '$ cc app.c ... && ./app' or no output after it"
echo "== the README's quick start for C: $command"
multiarch_dir="$(dirname "$(find "$root/usr/lib" -name libtelmarok.so | head -n 1)")"
(cd "$work" && PKG_CONFIG_LIBDIR="$multiarch_dir/pkgconfig" PKG_CONFIG_SYSROOT_DIR="$root" \
   sh -c "$command -Wl,-rpath,$multiarch_dir") || fail "the README's cc command"
printed="$("$work/app")"
echo "$printed"
[ "$printed" = "$promised" ] || fail "./app printed '$printed', the README promises '$promised'"

echo "== dpkg --root=$root --purge libtelmarok-dev libtelmarok$major"
in_root --purge libtelmarok-dev "libtelmarok$major" >"$work/purge.log" 2>&1 || { cat "$work/purge.log"; fail "dpkg --purge"; }
tree >"$work/after.txt"
diff -u "$work/before.txt" "$work/after.txt" || fail "the purge left the files above behind, or took others away"
for package in "libtelmarok$major" libtelmarok-dev; do
  status="$(dpkg-query --root="$root" -W -f '${db:Status-Status}' "$package" 2>/dev/null || true)"
  [ -z "$status" ] || [ "$status" = not-installed ] || fail "$package is '$status' after the purge"
done
echo "installed, used and purged in $root; nothing left behind"
