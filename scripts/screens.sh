#!/usr/bin/env bash
# Takes a picture of every screen of the app as users get it (./run against the stand-in service):
#   scripts/screens.sh OUTDIR
# The app runs on an X server of its own in a private network namespace, joined by a veth pair
# to a second one where gmediarender plays the TV that the cast screens find. xdotool walks it
# through the screens; each picture is the window only, as a PNG in OUTDIR. Needs root.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${1:?usage: scripts/screens.sh OUTDIR}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
# shellcheck source=lab-network.sh
source "$root/scripts/lab-network.sh"

"$root/scripts/ensure-deps.sh"
"$root/scripts/ensure-deps.sh" "$root/deps/screens-packages.txt"
"$root/scripts/configure-build.sh" release verezod verezod-service

# ImageMagick's own convert, whatever else PATH holds under that name.
convert=/usr/bin/convert
tag="vzs$$"
app_ns="$tag-app"
tv_ns="$tag-tv"
app_if="${tag}a"
tv_if="${tag}t"
tv_address=10.216.0.1
app_address=10.216.0.2
work="$(mktemp -d)"
pids=()

cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    ip netns del "$app_ns" 2>/dev/null || true
    ip netns del "$tv_ns" 2>/dev/null || true
    # The logs stay with the pictures.
    cp "$work"/*.log "$out/" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

lab_network_up "$app_ns" "$tv_ns" "$app_if" "$tv_if" "$app_address" "$tv_address"

ip netns exec "$tv_ns" gmediarender -I "$tv_if" -p 49494 -f "Living Room TV" \
    --gstout-audiopipe="fakesink sync=true" --gstout-videopipe="fakesink sync=true" \
    >"$work/renderer.log" 2>&1 &
pids+=($!)

# A free display: no lock file and no socket under that number.
display=
for n in $(seq 90 199); do
    if [[ ! -e /tmp/.X$n-lock && ! -e /tmp/.X11-unix/X$n ]]; then
        display=":$n"
        break
    fi
done
[[ -n $display ]] || { echo "no free X display" >&2; exit 1; }
# Room for the window upright and turned, at the top left corner.
ip netns exec "$app_ns" Xvfb "$display" -screen 0 900x900x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY="$display"
for _ in $(seq 50); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
done

# The scanner's camera: a moving test picture.
ffmpeg -loglevel error -f lavfi -i testsrc=size=640x480:rate=10 -t 4 -pix_fmt yuv420p "$work/camera.mp4"

ip netns exec "$app_ns" env DISPLAY="$display" VEREZOD_WIFI_IFACE="$app_if" VEREZOD_HOME="$work/home" \
    VEREZOD_CAMERA="$work/camera.mp4" "$root/run" >"$work/app.log" 2>&1 &
pids+=($!)

window=
for _ in $(seq 300); do
    window="$(xdotool search --name '^Verezod$' 2>/dev/null | head -1 || true)"
    [[ -n $window ]] && break
    sleep 0.1
done
[[ -n $window ]] || { echo "the app's window did not show; its log:" >&2; cat "$work/app.log" >&2; exit 1; }

service() {
    ip netns exec "$app_ns" curl -s -o /dev/null "http://127.0.0.1:7080/$1" "${@:2}"
}
# The window's own area of the screen, as a PNG.
shot() {
    local geometry
    geometry="$(xdotool getwindowgeometry --shell "$window")"
    local WIDTH HEIGHT X Y
    eval "$(grep -E '^(WIDTH|HEIGHT|X|Y)=' <<<"$geometry")"
    xwd -root -silent | "$convert" xwd:- -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$out/$1.png"
    echo "$out/$1.png"
}
# A click at a point of the window.
click() {
    xdotool mousemove --window "$window" "$1" "$2" click 1
}
key() {
    xdotool key --window "$window" "$1"
}

# The window's points for the controls below: upright the window is 390×844, turned 844×390.
tab_main=(65 819)
tab_downloads=(195 819)
tab_mine=(325 819)
mine_login=(47 161)
mine_vip=(119 161)
mine_check_update=(147 237)
mine_scan=(360 20)
main_play_first=(342 167)
player_turned_pause=(90 368)
player_turned_rotate=(596 22)
player_upright_cast=(357 66)
search_first_row=(195 74)
# The update check's answer, with a note of several lines.
note='1. 新增磁力链接批量解析，一次可粘贴多条链接；\n2. 优化大文件分段下载，断点续传更稳定；\n3. 投屏支持更多电视型号，修复部分电视无法暂停的问题；\n4. 修复已知问题，提升了下载速度。'
update_reply="{\"code\":1,\"data\":{\"msg\":\"$note\",\"go_url\":\"https://example.com/verezod/download\"}}"

sleep 0.5
shot 01-splash
key Escape
sleep 4
shot 02-main-page
click "${tab_downloads[@]}"
sleep 3
shot 03-download-page
click "${tab_mine[@]}"
sleep 3
shot 04-my-page
click "${mine_vip[@]}"
sleep 3
shot 05-pushed-page
key Escape
sleep 2
service debug/reply --data-urlencode path=/client/check_update --data-urlencode "body=$update_reply"
click "${mine_check_update[@]}"
sleep 2
shot 06-update-alert
key Escape
sleep 1
service debug/reply --data-urlencode path=/client/check_update --data-urlencode 'body={"code":0}'
click "${mine_check_update[@]}"
sleep 0.6
shot 07-toast
sleep 2
click "${mine_scan[@]}"
sleep 3
shot 08-scanner
key Escape
sleep 2
click "${mine_login[@]}"
sleep 3
shot 09-login-page
key Escape
sleep 2
click "${tab_main[@]}"
sleep 2
click "${main_play_first[@]}"
# The player's bars hide after 3 s without a touch: each picture and the next tap come sooner.
sleep 1.2
shot 10-player-turned
# Paused, the short sample stays on screen (the player closes at its end).
click "${player_turned_pause[@]}"
sleep 0.3
click "${player_turned_rotate[@]}"
sleep 1.2
shot 11-player-upright
click "${player_upright_cast[@]}"
# The search takes 5 s.
sleep 7
shot 12-renderer-search
click "${search_first_row[@]}"
# As it shows, before the TV has answered, and again once the TV plays.
sleep 0.05
shot 13-cast-panel-shown
sleep 3
shot 14-cast-panel

# Closing the window quits the app, and ./run with it.
xdotool windowclose "$window" || true
for _ in $(seq 100); do
    kill -0 "${pids[-1]}" 2>/dev/null || break
    sleep 0.1
done
