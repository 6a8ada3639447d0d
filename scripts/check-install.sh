#!/bin/sh
# Installs a build into a temporary prefix, builds the example host
# (examples/host) against it once with find_package and once with pkg-config,
# runs both and checks what they print; then makes the Debian package
# (<build-dir>/package/*.deb), lists it and checks its files and dependencies;
# last, configures the source tree as a subproject of a small wrapper.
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
changed: result Accept -> Warning
changed: message "" -> "checked by the script"
loaded back, In 5: result Warning, message "checked by the script", Out 11
EOF

# Runs the host in a folder of its own (it writes block.bin there).
check_host() {
    rm -rf "$work/run" && mkdir "$work/run"
    (cd "$work/run" && "$1") > "$work/output"
    diff -u "$work/expected" "$work/output"
    echo "$1: output as expected"
}

# Test-only headers stay out of the installed tree.
if find "$prefix/include" -name ArchiveTesting.hpp | grep -q .; then
    echo "check-install: a test-only header was installed" >&2
    exit 1
fi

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
fail() { echo "check-install: $*" >&2; exit 1; }
for deb in "$BUILD_DIR"/package/*.deb; do
    dpkg-deb --info "$deb"
    dpkg-deb --contents "$deb" | tee "$work/contents"
    grep -q '/usr/lib/.*pkgconfig/zorvex-optira-framework\.pc$' "$work/contents" || fail "$deb: no .pc file"
    grep -q '/usr/lib/.*cmake/ZorvexOptiraFramework/ZorvexOptiraFrameworkConfig\.cmake$' "$work/contents" ||
        fail "$deb: no CMake package configuration"
    for dll in "$BUILD_DIR"/bin/managed/*.dll; do
        grep -q "/usr/lib/.*managed/$(basename "$dll")\$" "$work/contents" || fail "$deb: no managed/$(basename "$dll")"
    done
    depends="$(dpkg-deb --field "$deb" Depends)"
    for package in mono-mcs mono-runtime; do
        echo "$depends" | tr ',' '\n' | grep -q "^ *$package\( \|\$\)" || fail "$deb: Depends does not name $package"
    done
done

# Added with add_subdirectory, the project configures without -Werror, tests,
# benchmarks, demonstration and fuzzer.
mkdir "$work/wrapper"
cat > "$work/wrapper/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.21)
project(Wrapper LANGUAGES CXX)
add_subdirectory("$SOURCE_DIR" zorvex)
EOF
cmake -S "$work/wrapper" -B "$work/wrapper/build" -G Ninja > "$work/wrapper.log" ||
    { cat "$work/wrapper.log"; fail "subproject does not configure"; }
for option in ZORVEX_WERROR ZORVEX_BUILD_TESTS ZORVEX_BUILD_BENCH ZORVEX_BUILD_EXAMPLES ZORVEX_BUILD_FUZZ; do
    grep -qx "$option:BOOL=OFF" "$work/wrapper/build/CMakeCache.txt" || fail "subproject: $option is not OFF"
done
if grep -q -e '-Werror' -e '-warnaserror' "$work/wrapper/build/build.ninja"; then
    fail "subproject: warnings are errors"
fi
echo "subproject: configures without -Werror, tests, benchmarks, demonstration and fuzzer"
