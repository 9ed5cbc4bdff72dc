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

echo "== dpkg --root=$root --purge libtelmarok-dev libtelmarok$major"
in_root --purge libtelmarok-dev "libtelmarok$major" >"$work/purge.log" 2>&1 || { cat "$work/purge.log"; fail "dpkg --purge"; }
tree >"$work/after.txt"
diff -u "$work/before.txt" "$work/after.txt" || fail "the purge left the files above behind, or took others away"
for package in "libtelmarok$major" libtelmarok-dev; do
  status="$(dpkg-query --root="$root" -W -f '${db:Status-Status}' "$package" 2>/dev/null || true)"
  [ -z "$status" ] || [ "$status" = not-installed ] || fail "$package is '$status' after the purge"
done
echo "installed, used and purged in $root; nothing left behind"
