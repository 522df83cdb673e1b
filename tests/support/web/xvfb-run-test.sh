#!/bin/sh
# Runs a test program on a private X server: xvfb-run-test.sh [--hosts-toolkit] PROGRAM [ARGUMENT...]
# xvfb-run's automatic server number starts at a random place, so that tests started together do
# not race for the same display.
set -e
export GTK_A11Y=none
export NO_AT_BRIDGE=1
# Without GL, GTK draws with cairo and WebKit paints in software, so that what the window shows
# does not depend on the machine's graphics card or driver.
export GDK_DEBUG="${GDK_DEBUG:-gl-disable}"
if [ -z "${LSAN_OPTIONS:-}" ]; then
    export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")/.." && pwd)/lsan.supp"
fi
if [ "${1:-}" = "--hosts-toolkit" ]; then
    shift
    # GTK, fontconfig and WebKit keep one-time allocations until exit, some made by modules that
    # are unloaded before it. Only a full unwind of every allocation would name their library:
    # minutes of work for a window test, and an unwinder that may deadlock when it allocates.
    # Leak checking stays with the programs that run without the toolkit.
    export LSAN_OPTIONS="$LSAN_OPTIONS:detect_leaks=0"
fi
# WebKit's sandbox needs user namespaces; where the container forbids them, tests run without it.
if ! bwrap --ro-bind / / true >/dev/null 2>&1; then
    export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
fi
# The screen holds the whole phone-sized window, so that every pixel of it can be read back.
start=$(( 100 + $(od -An -N2 -tu2 /dev/urandom | tr -d ' ') % 3000 ))
exec xvfb-run --auto-servernum --server-num="$start" --server-args="-screen 0 1280x1024x24" "$@"
