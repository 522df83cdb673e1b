#!/bin/sh
# Builds the downloader benchmark without sanitizers and runs it (GCC 12 gives false
# -Wrestrict warnings at -O2 in std::string concatenation, so those are off here):
#   1 GiB from the stand-in service on loopback, ours against curl -o, then
#   100 parallel downloads of 16 MiB. Arguments go to the benchmark (see --help).
set -e
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${BUILD_DIR:-$root/build-bench-downloader}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVEREZOD_SANITIZE=OFF -DVEREZOD_BUILD_TESTS=OFF \
    -DCMAKE_CXX_FLAGS="-Wno-restrict" >/dev/null
cmake --build "$build" --target downloader_bench -j3 >/dev/null
exec "$build/bench/downloader/downloader_bench" "$@"
