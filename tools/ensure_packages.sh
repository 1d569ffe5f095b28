#!/usr/bin/env bash
# Makes sure the Debian packages a build needs are installed: installs the missing ones when run
# as root, otherwise prints the one apt-get line to run and fails.
# Usage: tools/ensure_packages.sh [extra-package ...]
set -euo pipefail

# What `make build` and `make test` need; the other targets name their extras (clang-14 for the
# sanitizer and fuzz builds, libbenchmark-dev for the benchmarks, clang-format-14).
packages=(cmake ninja-build g++ make pkg-config libeigen3-dev libgtest-dev libcli11-dev
          nlohmann-json3-dev libnanoflann-dev libtbb-dev libtinygltf-dev libstb-dev "$@")
missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    echo "Installing missing packages: ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q >&2
    apt-get install -y -q --no-install-recommends "${missing[@]}" >&2
else
    echo "Missing packages. Install them with:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
fi
