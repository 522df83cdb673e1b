#!/usr/bin/env bash
# Configures and builds one of the two trees, all of it or the targets named:
#   configure-build.sh [TARGET...]          the test tree in ${VEREZOD_BUILD_DIR:-build}: a debug
#                                           build under AddressSanitizer and UndefinedBehaviorSanitizer
#   configure-build.sh release [TARGET...]  the app as users get it, in
#                                           ${VEREZOD_RELEASE_DIR:-build-release}: optimised
#                                           (RelWithDebInfo), no sanitizers, no tests
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VEREZOD_BUILD_DIR:-$root/build}"
release="${VEREZOD_RELEASE_DIR:-$root/build-release}"
jobs="${VEREZOD_JOBS:-$(nproc)}"
launcher=()
# A compiler cache, where the machine has one, makes rebuilds of other checkouts cheap.
if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
if [[ "${1:-}" == "release" ]]; then
    shift
    cmake -S "$root" -B "$release" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEREZOD_SANITIZE=OFF \
        -DVEREZOD_BUILD_TESTS=OFF "${launcher[@]}" >/dev/null
    build="$release"
else
    # The end-to-end tests start the release app, so the test tree knows where it lies.
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DVEREZOD_SANITIZE=ON \
        -DVEREZOD_RELEASE_DIR="$release" "${launcher[@]}" >/dev/null
fi
targets=()
for target in "$@"; do
    targets+=(--target "$target")
done
cmake --build "$build" -j "$jobs" "${targets[@]}"
