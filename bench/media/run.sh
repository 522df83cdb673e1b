#!/bin/sh
# Decoding speed of the player engine against ffmpeg, and its time to the first picture.
# Usage: bench/media/run.sh [work folder]   (the 1080p test file is kept there between runs)
# Built in the release tree (optimised, no sanitizers), the build that ./run starts.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build="${VEREZOD_RELEASE_DIR:-$root/build-release}"
work="${1:-$build/bench-media-work}"
VEREZOD_JOBS="${VEREZOD_JOBS:-3}" "$root/scripts/configure-build.sh" release media_bench >/dev/null
mkdir -p "$work"
SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}" "$build/bench/media/media_bench" "$work"
