#!/bin/sh
# Builds the downloader benchmark in the release tree (optimised, no sanitizers, the build that
# ./run starts) and runs it: 1 GiB from the stand-in service on loopback, ours against curl -o,
# then 100 parallel downloads of 16 MiB. Arguments go to the benchmark (see --help).
set -e
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build="${VEREZOD_RELEASE_DIR:-$root/build-release}"
VEREZOD_JOBS="${VEREZOD_JOBS:-3}" "$root/scripts/configure-build.sh" release downloader_bench >/dev/null
exec "$build/bench/downloader/downloader_bench" "$@"
