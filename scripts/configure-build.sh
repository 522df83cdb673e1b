#!/usr/bin/env bash
# Configures and builds the tree in ${VEREZOD_BUILD_DIR:-build}.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VEREZOD_BUILD_DIR:-$root/build}"
jobs="${VEREZOD_JOBS:-$(nproc)}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DVEREZOD_SANITIZE=ON >/dev/null
cmake --build "$build" -j "$jobs"
