#!/bin/sh
# Runs a test program on a private X server. xvfb-run's automatic server number starts at a
# random place, so that tests started together do not race for the same display.
set -e
export GTK_A11Y=none
export NO_AT_BRIDGE=1
# The tests draw nothing on screen. Without GL, GTK loads no Mesa driver, whose unloading at exit
# leaves an allocation that LeakSanitizer can pin on no library.
export GDK_DEBUG="${GDK_DEBUG:-gl-disable}"
# GTK, fontconfig and WebKit keep one-time allocations until exit. Some come from GIO modules
# (the proxy resolvers) that are unloaded before exit: only a full unwind at allocation time
# still names the library that loaded them, so that the suppressions match.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}fast_unwind_on_malloc=0"
if [ -z "${LSAN_OPTIONS:-}" ]; then
    export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")/.." && pwd)/lsan.supp"
fi
# WebKit's sandbox needs user namespaces; where the container forbids them, tests run without it.
if ! bwrap --ro-bind / / true >/dev/null 2>&1; then
    export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
fi
start=$(( 100 + $(od -An -N2 -tu2 /dev/urandom | tr -d ' ') % 3000 ))
exec xvfb-run --auto-servernum --server-num="$start" --server-args="-screen 0 1280x800x24" "$@"
