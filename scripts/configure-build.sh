#!/usr/bin/env bash
# Configures and builds the tree in ${VEREZOD_BUILD_DIR:-build}.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VEREZOD_BUILD_DIR:-$root/build}"
jobs="${VEREZOD_JOBS:-$(nproc)}"
launcher=()
# A compiler cache, where the machine has one, makes rebuilds of other checkouts cheap.
if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DVEREZOD_SANITIZE=ON "${launcher[@]}" >/dev/null
cmake --build "$build" -j "$jobs"
