#!/bin/sh
# Installs the Debian packages that building and running the tests need and
# this machine lacks; installs nothing when all are there. Root installs
# directly, anyone else through sudo.
#   scripts/test-deps.sh [extra package ...]
set -eu

packages="cmake g++ make libgtest-dev libgif-dev groff-base acl pkg-config emscripten chromium
          g++-mingw-w64-x86-64 wine wine64 python3
          python3-dev python3-venv python3-build python3-pytest python3-pil
          python3-mypy node-typescript $*"

missing=""
for package in $packages; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing="$missing $package"
done
# Node.js and npm may come from elsewhere than Debian's packages; any will do.
command -v node >/dev/null 2>&1 || missing="$missing nodejs"
command -v npm >/dev/null 2>&1 || missing="$missing npm"
[ -n "$missing" ] || exit 0

if [ "$(id -u)" = 0 ]; then
  as_root=""
elif command -v sudo >/dev/null 2>&1; then
  as_root="sudo"
else
  echo "test-deps: these packages are missing and installing them needs root or sudo:$missing" >&2
  exit 1
fi
echo "test-deps: installing$missing"
$as_root apt-get update -qq
# shellcheck disable=SC2086
$as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing >/dev/null
