#!/usr/bin/env bash
# Builds the Debian source and binary packages from debian/ as a packager does
# (dpkg-buildpackage, then lintian on the .changes: no error, no warning), and
# installs them on a clean Debian 12 root: flipset alone runs the example and
# has its man page; with libflipset-dev, C programs build against the library
# through pkg-config and find_package, shared and static, and run; purging
# the packages leaves no library behind.
#
# The clean root is a debootstrap of Debian 12's minimal base, made once (a
# few minutes, from the Debian mirror apt uses) and kept in $FLIPSET_DEB_BASE
# (default /var/tmp/flipset-deb-base); each run works on a copy of it and
# removes the copy. Packages downloaded into the root are kept in
# $FLIPSET_DEB_BASE.archives for the next run. The packages and the build's
# log are left in build/deb/.
#
# The package's own test suite is not run here (DEB_BUILD_OPTIONS=nocheck), as
# CI runs the same tests before; FLIPSET_DEB_CHECK=1 runs them in the build.
# Run as root (debootstrap, chroot). Needs build-essential (dpkg-buildpackage
# refuses to build without it), dpkg-dev, debhelper, lintian and debootstrap
# (apt-get install build-essential dpkg-dev debhelper lintian debootstrap).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
[ "$(id -u)" = 0 ] || { echo "check-deb.sh: run it as root (debootstrap, chroot)" >&2; exit 2; }

version=$(sed -n '1s/^flipset (\([^)]*\)).*/\1/p' debian/changelog)
arch=$(dpkg --print-architecture)
out=$top/build/deb
rm -rf "$out"
mkdir -p "$out/flipset-$version"

# The packages are built from a copy of the files git knows (the working
# tree's, changes included), so that the checkout stays as it is. A checkout
# of another user's (root checking a user's clone) is trusted for this one
# listing: git refuses it otherwise.
git -c safe.directory="$PWD" ls-files -z --cached --others --exclude-standard |
  tar --null -T - --ignore-failed-read -cf - 2>/dev/null | tar -xf - -C "$out/flipset-$version"
options="parallel=2"
profiles=""
if [ "${FLIPSET_DEB_CHECK:-0}" != 1 ]; then
  options="$options nocheck"
  profiles="-Pnocheck"
fi
echo "== dpkg-buildpackage (DEB_BUILD_OPTIONS=$options; log in build/deb/build.log)"
start=$SECONDS
(cd "$out/flipset-$version" && DEB_BUILD_OPTIONS=$options dpkg-buildpackage -us -uc $profiles) \
  >"$out/build.log" 2>&1 || { tail -n 40 "$out/build.log"; exit 1; }
echo "   built in $((SECONDS - start)) s:" $(cd "$out" && ls ./*.dsc ./*.deb | sed 's|^\./||')
changes=$out/flipset_${version}_$arch.changes

echo "== lintian --info on $(basename "$changes")"
# Every tag down to the informational ones is shown; errors and warnings fail.
status=0
lintian --info --display-level ">=info" --fail-on error,warning "$changes" >"$out/lintian.log" 2>&1 ||
  status=$?
grep -v 'running with root privileges' "$out/lintian.log" || true
[ $status = 0 ] || { echo "lintian found errors or warnings"; exit 1; }

# The clean root.
base=${FLIPSET_DEB_BASE:-/var/tmp/flipset-deb-base}
archives=$base.archives
if [ ! -f "$base/etc/flipset-deb-base" ]; then
  # grep fails on a list that is not there (Debian 12 has only the .sources
  # file): under pipefail that ended the script before a mirror was chosen.
  mirror=$({ grep -hoE '^(URIs:|deb) +[^ ]+' /etc/apt/sources.list.d/*.sources \
               /etc/apt/sources.list 2>/dev/null || true; } |
           awk '$2 !~ /security/ { print $2; exit }') || true
  [ -n "$mirror" ] || { echo "check-deb.sh: no Debian mirror in apt's sources" >&2; exit 1; }
  echo "== making the clean Debian 12 root in $base (once; a few minutes)"
  rm -rf "$base.partial"
  debootstrap --variant=minbase bookworm "$base.partial" "$mirror" >"$out/debootstrap.log" 2>&1 ||
    { tail -n 20 "$out/debootstrap.log"; exit 1; }
  printf 'deb %s bookworm main\ndeb %s bookworm-updates main\n' "$mirror" "$mirror" \
    >"$base.partial/etc/apt/sources.list"
  echo "debootstrap --variant=minbase bookworm $mirror" >"$base.partial/etc/flipset-deb-base"
  rm -rf "$base"
  mv "$base.partial" "$base"
fi
mkdir -p "$archives/partial"
root=$(mktemp -d /var/tmp/flipset-deb-root.XXXXXX)
mounted=()
cleanup() {
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[$i]}" 2>/dev/null || true; done
  rm -rf "$root"
}
trap cleanup EXIT
cp -a "$base/." "$root/"
for dir in proc dev dev/pts; do
  mount --bind "/$dir" "$root/$dir"
  mounted+=("$root/$dir")
done
mount --bind "$archives" "$root/var/cache/apt/archives"
mounted+=("$root/var/cache/apt/archives")
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
mkdir "$root/check"
cp "$out"/*.deb "$root/check/"
cp -r tests/consumer "$root/check/consumer"
cp examples/bounce.gif examples/bounce-edited.ctr examples/bounce-edited.gif "$root/check/"

in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
  DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 /bin/bash -euo pipefail -c "cd /check && $1"; }
install_debs() {
  in_root "apt-get install -y -qq --no-install-recommends $* >/check/apt.log 2>&1" ||
    { tail -n 20 "$root/check/apt.log"; exit 1; }
}

echo "== on a clean Debian 12 root: flipset alone"
start=$SECONDS
in_root "apt-get update -qq"
install_debs "./flipset_${version}_$arch.deb"
in_root '
  [ "$(command -v flipset)" = /usr/bin/flipset ]
  mkdir split && cd split
  [ "$(flipset ../bounce.gif)" = "$(printf "\nno errors")" ]
  cp ../bounce-edited.ctr . && [ "$(flipset bounce-edited.ctr out.gif)" = "$(printf "\nno errors")" ]
  cmp out.gif ../bounce-edited.gif
  [ -f /usr/share/man/man1/flipset.1.gz ] && [ -f /usr/share/doc/flipset/copyright ]
  ! dpkg -s libflipset1 >/dev/null 2>&1  # the tool needs no library package
  echo "   flipset runs the example; its man page and copyright are in place"'

echo "== libflipset-dev, and a C compiler with CMake and pkg-config"
install_debs "./libflipset-dev_${version}_$arch.deb ./libflipset1_${version}_$arch.deb gcc cmake make pkg-config"
in_root "
  # ldconfig ran through the trigger: the loader knows the library by its soname.
  ldconfig -p | grep -q 'libflipset\.so\.1 .*/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/libflipset\.so\.1\$'
  dpkg -L libflipset-dev | grep -qx /usr/include/flipset.h
  sh consumer/run.sh --installed /usr bounce.gif $version | sed 's/^/   /'"

echo "== purging the three packages"
in_root "
  apt-get purge -y -qq flipset libflipset-dev libflipset1 >/dev/null
  ! ldconfig -p | grep -q libflipset
  [ -z \"\$(find /usr -name '*flipset*')\" ]
  echo '   nothing of flipset is left'"
echo "   on the clean root in $((SECONDS - start)) s"
echo "check-deb.sh: the packages of flipset $version build, pass lintian, install on a clean Debian 12, and work"
