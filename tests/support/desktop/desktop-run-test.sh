#!/bin/sh
# Runs a test program of the desktop host on a private X server and a private session bus, so
# that single-instance registration stays inside the test.
set -e
# Mesa's software GL keeps an allocation past its unloading, which the leak checker cannot place:
# the windows of the tests draw without GL.
export GDK_DEBUG=gl-disable
support="$(cd "$(dirname "$0")/.." && pwd)"
exec dbus-run-session --config-file="$support/desktop/session-bus.conf" -- "$support/web/xvfb-run-test.sh" "$@"
