#!/bin/sh
# Installs the dependencies, builds the library and runs the demonstration.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -G Ninja
cmake --build build --parallel "$(./scripts/build-jobs.sh)" --target optira-demo
MONO_DEBUG=no-gdb-backtrace ./build/bin/optira-demo
