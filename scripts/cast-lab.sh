#!/usr/bin/env bash
# Casting by hand on one machine: the app (./run) on its own X server in one network namespace,
# the TV (gmediarender, or Rygel's playbin renderer) in a second, joined by a veth pair, with a
# multicast route on both sides and a default route on the app's side, so that the app sees a
# network and finds the renderer. Needs root (network namespaces).
#
#   scripts/cast-lab.sh up        sets the lab up and runs the app in it until the app exits
#   scripts/cast-lab.sh state     the renderer's transport state, track, position and volume
#   scripts/cast-lab.sh shot F    writes a screenshot of the app's screen to F (PNG)
#   scripts/cast-lab.sh click X Y a click at window point X,Y
#   scripts/cast-lab.sh stop      quits the app as closing its window does; "up" and the lab end
#   scripts/cast-lab.sh down      removes what "up" left behind (after a crash)
#
# VEREZOD_LAB_DISPLAY (default :73) is the X display; VEREZOD_LAB_SIZE (default 900x900) the
# screen, room for the window upright and turned; it sits at the top left corner.
# VEREZOD_LAB_TV (default gmediarender) is the TV that "up" starts: gmediarender, or rygel for
# Rygel's playbin renderer (rygel and rygel-playbin, installed by hand: no test needs them).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
display="${VEREZOD_LAB_DISPLAY:-:73}"
size="${VEREZOD_LAB_SIZE:-900x900}"
tv="${VEREZOD_LAB_TV:-gmediarender}"
app_ns=vzlab-app
tv_ns=vzlab-tv
app_if=vzlab-app0
tv_if=vzlab-tv0
tv_address=10.215.0.1
app_address=10.215.0.2
tv_port=49494
state_dir="$root/.cast-lab"
# shellcheck source=lab-network.sh
source "$root/scripts/lab-network.sh"

# The renderer's transport state, track and position, and its volume, asked the way any control
# point asks.
renderer_state() {
    ip netns exec "$app_ns" python3 - "$(cat "$state_dir/tv.location")" <<'PY'
import sys
import urllib.parse
import urllib.request
import xml.etree.ElementTree as tree

location = sys.argv[1]
device = tree.parse(urllib.request.urlopen(location, timeout=3)).getroot()
names = {"d": "urn:schemas-upnp-org:device-1-0"}
# Each service in the version the renderer names (Rygel's are version 2).
controls = {}
for service in device.iterfind(".//d:service", names):
    service_type = service.findtext("d:serviceType", "", names)
    control = service.findtext("d:controlURL", "", names)
    controls[service_type.rpartition(":")[0]] = (service_type, control)

def ask(service, action, arguments):
    service_type, control = controls[service]
    body = ('<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" '
            's:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body><u:%s xmlns:u="%s">%s'
            '</u:%s></s:Body></s:Envelope>') % (
                action, service_type, arguments, action)
    request = urllib.request.Request(urllib.parse.urljoin(location, control), body.encode(),
                                     {"Content-Type": "text/xml",
                                      "SOAPAction": '"%s#%s"' % (service_type, action)})
    reply = tree.parse(urllib.request.urlopen(request, timeout=3)).getroot()
    return {element.tag: element.text or "" for element in reply.iter() if len(element) == 0}

transport = "urn:schemas-upnp-org:service:AVTransport"
rendering = "urn:schemas-upnp-org:service:RenderingControl"
state = ask(transport, "GetTransportInfo", "<InstanceID>0</InstanceID>")
position = ask(transport, "GetPositionInfo", "<InstanceID>0</InstanceID>")
volume = ask(rendering, "GetVolume", "<InstanceID>0</InstanceID><Channel>Master</Channel>")
print("state %s, track %s, at %s of %s, volume %s" % (
    state.get("CurrentTransportState"), position.get("TrackURI"), position.get("RelTime"),
    position.get("TrackDuration"), volume.get("CurrentVolume")))
PY
}

start_gmediarender() {
    ip netns exec "$tv_ns" gmediarender -I "$tv_if" -p "$tv_port" -f "Verezod Lab TV" --logfile stdout \
        --gstout-audiopipe="fakesink sync=true" --gstout-videopipe="fakesink sync=true" \
        >"$state_dir/renderer.log" 2>&1 &
    echo $! >"$state_dir/renderer.pid"
    echo "http://$tv_address:$tv_port/description.xml" >"$state_dir/tv.location"
}

# Rygel reads its settings only from $XDG_CONFIG_HOME/rygel.conf. Here it runs the playbin
# renderer alone, on the TV's end of the pair, into sinks that need no screen or sound card.
start_rygel() {
    local home="$state_dir/rygel"
    mkdir -p "$home/config"
    cat >"$home/config/rygel.conf" <<CONF
[general]
ipv6=false
enable-transcoding=false
media-engine=librygel-media-engine-gst.so
interface=$tv_if
port=$tv_port
log-level=*:4
allow-upload=false
allow-deletion=false

[Playbin]
enabled=true
title=Verezod Lab TV
video-sink=fakesink sync=true
audio-sink=fakesink sync=true

[MediaExport]
enabled=false
[Tracker]
enabled=false
[Tracker3]
enabled=false
[LMS]
enabled=false
[GstLaunch]
enabled=false
[MPRIS]
enabled=false
[External]
enabled=false
[Ruih]
enabled=false
CONF
    ip netns exec "$tv_ns" env XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
        XDG_DATA_HOME="$home/data" rygel >"$state_dir/renderer.log" 2>&1 &
    echo $! >"$state_dir/renderer.pid"
    # Its description lies under the UUID that it keeps with its settings.
    local device="$home/config/Rygel/Playbin.xml" udn=
    for _ in $(seq 100); do
        udn="$(sed -n 's|.*<UDN>uuid:\([^<]*\)</UDN>.*|\1|p' "$device" 2>/dev/null || true)"
        [[ -n $udn ]] && break
        sleep 0.1
    done
    [[ -n $udn ]] || { echo "rygel did not start; its log: $state_dir/renderer.log" >&2; exit 1; }
    echo "http://$tv_address:$tv_port/$udn.xml" >"$state_dir/tv.location"
}

down() {
    if [[ -f "$state_dir/renderer.pid" ]]; then
        kill "$(cat "$state_dir/renderer.pid")" 2>/dev/null || true
        rm -f "$state_dir/renderer.pid"
    fi
    if [[ -f "$state_dir/xvfb.pid" ]]; then
        kill "$(cat "$state_dir/xvfb.pid")" 2>/dev/null || true
        rm -f "$state_dir/xvfb.pid"
    fi
    ip netns del "$app_ns" 2>/dev/null || true
    ip netns del "$tv_ns" 2>/dev/null || true
}

up() {
    "$root/scripts/ensure-deps.sh"
    "$root/scripts/configure-build.sh" release
    mkdir -p "$state_dir"
    trap down EXIT
    lab_network_up "$app_ns" "$tv_ns" "$app_if" "$tv_if" "$app_address" "$tv_address"

    case "$tv" in
    gmediarender) start_gmediarender ;;
    rygel) start_rygel ;;
    *)
        echo "VEREZOD_LAB_TV is gmediarender or rygel, not $tv" >&2
        exit 2
        ;;
    esac
    ip netns exec "$app_ns" Xvfb "$display" -screen 0 "${size}x24" -nolisten tcp >"$state_dir/xvfb.log" 2>&1 &
    echo $! >"$state_dir/xvfb.pid"
    sleep 1
    echo "renderer log: $state_dir/renderer.log; app log: $state_dir/app.log; display $display"
    ip netns exec "$app_ns" env DISPLAY="$display" VEREZOD_WIFI_IFACE="$app_if" \
        VEREZOD_HOME="$state_dir/home" "$root/run" >"$state_dir/app.log" 2>&1
}

case "${1:-}" in
up) up ;;
down) down ;;
state) renderer_state ;;
shot)
    DISPLAY="$display" xwd -root -silent | convert xwd:- "${2:?file}"
    ;;
click)
    DISPLAY="$display" xdotool mousemove "${2:?x}" "${3:?y}" click 1
    ;;
stop)
    # Without a window manager, xdotool can only destroy the window under the app, which then
    # dies of an X error; SIGTERM quits it the way closing the window does.
    app="$(realpath "${VEREZOD_RELEASE_DIR:-$root/build-release}/src/app/verezod")"
    for pid in $(ip netns pids "$app_ns"); do
        if [[ "$(readlink "/proc/$pid/exe" 2>/dev/null)" == "$app" ]]; then
            kill -TERM "$pid"
        fi
    done
    ;;
*)
    sed -n '2,17p' "$0"
    exit 2
    ;;
esac
