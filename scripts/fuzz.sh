#!/usr/bin/env bash
# Builds one fuzz harness with clang's libFuzzer and runs it: scripts/fuzz.sh NAME SECONDS [ARGS...]
# NAME is a harness in tests/fuzz (range_header, content_range, record_file, hex_string,
# ssdp_message, renderer_description, soap_reply, json_helpers, record_serving,
# downloader_response, transfer_record, picture, service_replies). New inputs that reach new code
# go to build-fuzz/corpus/NAME; a crash leaves its input in build-fuzz/findings/NAME. Extra
# arguments go to libFuzzer.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if (($# < 2)); then
    echo "usage: $0 NAME SECONDS [libFuzzer options...]" >&2
    exit 2
fi
name="$1"
seconds="$2"
shift 2
if [[ ! -f "$root/tests/fuzz/$name.cpp" ]]; then
    echo "no harness tests/fuzz/$name.cpp" >&2
    exit 2
fi
"$root/scripts/ensure-deps.sh"
"$root/scripts/ensure-deps.sh" "$root/deps/fuzz-packages.txt"
build="${VEREZOD_FUZZ_BUILD_DIR:-$root/build-fuzz}"
launcher=()
if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# Several harnesses may be built at once from separate shells: one configure at a time.
mkdir -p "$build"
exec 9>"$build/configure.lock"
flock 9
cmake -S "$root" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEREZOD_FUZZ=ON -DVEREZOD_SANITIZE=OFF \
    -DVEREZOD_BUILD_TESTS=OFF -DVEREZOD_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" --target "fuzz_$name" -j "${VEREZOD_JOBS:-$(nproc)}"
flock -u 9
corpus="$build/corpus/$name"
findings="$build/findings/$name"
mkdir -p "$corpus" "$findings"
# JSON goes wrong in ways that need room: libFuzzer's default inputs of up to 4 KB can neither nest
# deeply enough to exhaust a stack nor come near a size limit.
limits=()
case "$name" in
json_helpers | service_replies) limits=(-max_len=262144) ;;
esac
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# The parsers log every input; their lines would drown libFuzzer's own (-close_fd_mask=2).
exec "$build/tests/fuzz/fuzz_$name" "$corpus" "$root/tests/fuzz/corpus/$name" \
    -max_total_time="$seconds" -artifact_prefix="$findings/" -close_fd_mask=2 -print_final_stats=1 \
    "${limits[@]}" "$@"
