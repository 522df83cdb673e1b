#!/bin/sh
# Decoding speed of the player engine against ffmpeg, and its time to the first picture.
# Usage: bench/media/run.sh [work folder]   (the 1080p test file is kept there between runs)
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build-bench-media"
work="${1:-$build/work}"
# An optimised build without sanitizers. GCC 12 reports false std::string overlaps (-Wrestrict)
# when it inlines at -O2, so that one warning stays a warning here.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVEREZOD_SANITIZE=OFF -DVEREZOD_BUILD_TESTS=OFF \
    -DCMAKE_CXX_FLAGS=-Wno-error=restrict >/dev/null
cmake --build "$build" --target media_bench -j3 >/dev/null
mkdir -p "$work"
SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}" "$build/bench/media/media_bench" "$work"
