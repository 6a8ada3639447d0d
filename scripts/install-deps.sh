#!/bin/sh
# Installs every Debian package the build, tests, benchmarks and demonstration need.
# Idempotent: packages already present are left as they are.
set -eu

PACKAGES="build-essential cmake pkg-config ninja-build \
  librttr-dev libcereal-dev libboost-dev \
  libgtest-dev libgmock-dev googletest libbenchmark-dev \
  mono-mcs mono-runtime libmono-2.0-dev \
  file dpkg-dev"

missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done

if [ -z "$missing" ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
# shellcheck disable=SC2086
$SUDO apt-get install -y --no-install-recommends $missing
