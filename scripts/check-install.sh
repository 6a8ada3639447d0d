#!/bin/sh
# Installs a build into a temporary prefix, builds the example host
# (examples/host) against it once with find_package and once with pkg-config,
# runs both and checks what they print; then makes the Debian package
# (<build-dir>/package/*.deb) and lists its contents.
# Usage: scripts/check-install.sh [build-dir]   (a build made by build-and-test.sh)
set -eu
cd "$(dirname "$0")/.."
SOURCE_DIR="$(pwd)"
BUILD_DIR="$(cd "${1:-build}" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export MONO_DEBUG=no-gdb-backtrace

prefix="$work/prefix"
cmake --install "$BUILD_DIR" --prefix "$prefix"

cat > "$work/expected" <<'EOF'
tools only: result Accept, message "", Out 41
script compiled: yes
with script: result Warning, message "checked by the script", Out 41
loaded back, In 5: result Warning, message "checked by the script", Out 11
EOF

# Runs the host in a folder of its own (it writes block.bin there).
check_host() {
    rm -rf "$work/run" && mkdir "$work/run"
    (cd "$work/run" && "$1") > "$work/output"
    diff -u "$work/expected" "$work/output"
    echo "$1: output as expected"
}

cmake -S examples/host -B "$work/host" -G Ninja -DCMAKE_PREFIX_PATH="$prefix"
cmake --build "$work/host"
check_host "$work/host/optira-host"

PKG_CONFIG_PATH="$(dirname "$(find "$prefix" -name zorvex-optira-framework.pc)")"
export PKG_CONFIG_PATH
libdir="$(pkg-config --variable=libdir zorvex-optira-framework)"
# shellcheck disable=SC2046
g++ -std=c++17 "$SOURCE_DIR/examples/host/host.cpp" -o "$work/optira-host-pc" \
    $(pkg-config --cflags --libs zorvex-optira-framework) -Wl,-rpath,"$libdir"
check_host "$work/optira-host-pc"

rm -rf "$BUILD_DIR/package"
(cd "$BUILD_DIR" && cpack -G DEB -B "$BUILD_DIR/package")
for deb in "$BUILD_DIR"/package/*.deb; do
    dpkg-deb --info "$deb"
    dpkg-deb --contents "$deb"
done
