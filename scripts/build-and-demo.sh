#!/bin/sh
# Installs the dependencies, builds the library and runs the demonstration.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
# A build folder of its own without tests and benchmarks: the test build
# (build/) stays as build-and-test.sh leaves it.
cmake -S . -B build-demo -G Ninja -DZORVEX_BUILD_TESTS=OFF -DZORVEX_BUILD_BENCH=OFF -DZORVEX_BUILD_FUZZ=OFF
cmake --build build-demo --parallel "$(./scripts/build-jobs.sh)" --target optira-demo
MONO_DEBUG=no-gdb-backtrace ./build-demo/bin/optira-demo
