#!/usr/bin/env bash
# Installs the Debian packages the build needs when they are missing, then configures and
# builds into the given folder (default: build) with the given extra CMake arguments.
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/packages.sh
install_missing "${build_packages[@]}"

dir="${1:-build}"
shift || true
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)"
