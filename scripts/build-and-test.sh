#!/bin/sh
# Installs the dependencies, builds everything and runs all tests through CTest.
# Usage: scripts/build-and-test.sh [build-dir] [extra cmake arguments...]
set -eu
cd "$(dirname "$0")/.."
BUILD_DIR="${1:-build}"
[ $# -gt 0 ] && shift
./scripts/install-deps.sh
cmake -S . -B "$BUILD_DIR" -G Ninja "$@"
cmake --build "$BUILD_DIR" --parallel "$(./scripts/build-jobs.sh)"
export MONO_DEBUG=no-gdb-backtrace
ctest --test-dir "$BUILD_DIR" --output-on-failure --parallel "$(nproc)"
