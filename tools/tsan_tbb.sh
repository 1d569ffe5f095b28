#!/usr/bin/env bash
# Builds oneTBB under ThreadSanitizer from Debian's source package of the installed libtbb-dev, so
# that the sanitizer sees the library's own synchronisation (its task queues, its arenas, its
# pools of task and thread-local storage). Only libtbb is built; without a libtbbmalloc beside it,
# it allocates with malloc, which the sanitizer follows. The result is installed under
# DIR/install (DIR defaults to build-tsan-tbb) and reused while its version matches.
# Prints the install prefix on stdout (for CMAKE_PREFIX_PATH); everything else goes to stderr.
# Usage: tools/tsan_tbb.sh [DIR]   (CC and CXX default to clang-14 and clang++-14; JOBS to nproc)
set -euo pipefail

dir=$(realpath -m "${1:-build-tsan-tbb}")
cc=${CC:-clang-14}
cxx=${CXX:-clang++-14}
jobs=${JOBS:-$(nproc)}
prefix="$dir/install"

"$(dirname "$0")/ensure_packages.sh" dpkg-dev clang-14 libclang-rt-14-dev >&2
version=$(dpkg-query -W -f='${Version}' libtbb-dev)
source_package=$(dpkg-query -W -f='${source:Package}' libtbb-dev)
stamp="$source_package $version $cxx"

if [ -f "$prefix/stamp" ] && [ "$(cat "$prefix/stamp")" = "$stamp" ]; then
    echo "$prefix"
    exit 0
fi

mkdir -p "$dir"
upstream=${version#*:}
upstream=${upstream%-*}
source_dir="$dir/$source_package-$upstream"
if [ ! -f "$source_dir/CMakeLists.txt" ] || [ "$(cat "$dir/source-version" 2>/dev/null)" != "$version" ]; then
    rm -rf "$source_dir"
    # apt-get source needs deb-src entries: the Debian entries of the system, as sources.
    lists=(/var/lib/apt/lists/*_Sources*)
    if [ ! -e "${lists[0]}" ]; then
        if [ "$(id -u)" -ne 0 ]; then
            echo "No deb-src entries: add a Types: deb-src copy of the Debian entries" \
                "(/etc/apt/sources.list.d/debian.sources) and run apt-get update." >&2
            exit 1
        fi
        sources=/etc/apt/sources.list.d/debian-src.sources
        echo "Adding $sources and updating the package lists" >&2
        sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources >"$sources"
        # Without apt's sandbox user, who cannot run gpgv in every container.
        apt-get update -q -o APT::Sandbox::User=root >&2
    fi
    (cd "$dir" && apt-get source -q -o APT::Sandbox::User=root "$source_package=$version" >&2)
    echo "$version" >"$dir/source-version"
fi

cmake -S "$source_dir" -B "$dir/build" -G Ninja --fresh \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTBB_SANITIZE=thread -DTBB_TEST=OFF -DTBB_EXAMPLES=OFF -DTBB_STRICT=OFF \
    -DTBBMALLOC_BUILD=OFF -DTBBMALLOC_PROXY_BUILD=OFF -DTBB_DISABLE_HWLOC_AUTOMATIC_SEARCH=ON \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib >&2
cmake --build "$dir/build" -j "$jobs" --target tbb >&2
cmake --install "$dir/build" --component runtime >&2
cmake --install "$dir/build" --component devel >&2
echo "$stamp" >"$prefix/stamp"
echo "$prefix"
