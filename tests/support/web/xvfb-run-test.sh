#!/bin/sh
# Runs a test program on a private X server. xvfb-run's automatic server number starts at a
# random place, so that tests started together do not race for the same display.
set -e
export GTK_A11Y=none
export NO_AT_BRIDGE=1
# Mesa's software GL keeps an allocation past its unloading, which the leak checker cannot place:
# windows on the test's server draw without GL.
export GDK_DEBUG=gl-disable
# GTK, fontconfig and WebKit keep one-time allocations until exit.
if [ -z "${LSAN_OPTIONS:-}" ]; then
    export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")/.." && pwd)/lsan.supp"
fi
# WebKit's sandbox needs user namespaces; where the container forbids them, tests run without it.
if ! bwrap --ro-bind / / true >/dev/null 2>&1; then
    export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
fi
start=$(( 100 + $(od -An -N2 -tu2 /dev/urandom | tr -d ' ') % 3000 ))
exec xvfb-run --auto-servernum --server-num="$start" --server-args="-screen 0 1280x800x24" "$@"
