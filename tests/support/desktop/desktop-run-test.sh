#!/bin/sh
# Runs a test program of the desktop host, which hosts GTK and WebKit, on a private X server and
# a private session bus, so that single-instance registration stays inside the test.
set -e
support="$(cd "$(dirname "$0")/.." && pwd)"
exec dbus-run-session --config-file="$support/desktop/session-bus.conf" -- "$support/web/xvfb-run-test.sh" \
    --hosts-toolkit "$@"
