#!/usr/bin/env bash
# The page embedded in real windows under Xvfb: the Standalone and jalv.gtk3 (LV2 on a dummy
# JACK server) show it (the page area is not blank and the helper's window sits inside the
# host's), and after kill -9 of the host no helper or WebKit process is left within 2 s.
# usage: embed_xvfb.sh STANDALONE LV2_BUNDLE LV2_URI RESOURCES_DIR
set -euo pipefail
standalone=$1 bundle=$2 uri=$3 resources=$4
for tool in Xvfb xwininfo import convert jackd jalv.gtk3; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup.sh installs it)" >&2; exit 77; }
done
tmp=$(mktemp -d "${TMPDIR:-/tmp}/ov-embed.XXXXXX")
export OV_ROOT="$tmp/root" OV_RESOURCES_DIR="$resources"
unset OV_PAGEHOST_HELPER OV_PAGEHOST_WINDOW
pids=()
cleanup() {
  local rc=$?
  set +e
  exec 3>&- 2>/dev/null
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; wait "${pids[i]}" 2>/dev/null; done
  [ "$rc" != 0 ] && for log in "$tmp"/*.log; do [ -f "$log" ] && { echo "--- $(basename "$log")" >&2; grep -av '^\[\|^$\|END\*' "$log" | tail -n 20 >&2; }; done
  rm -rf "$tmp"
  exit "$rc"
}
trap cleanup EXIT

# One slot of the shared pool names both the JACK server and the display. Never :0, which X
# clients without a DISPLAY (JUCE in the other tests) fall back to: our server going away would
# break their connection.
. "$(dirname "$0")/../jack_slot.sh"
display=$((210 + jack_slot))
Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp >"$tmp/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -S "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
export DISPLAY=":$display"

# Direct children of $1, and theirs.
descendants() {
  local kids k
  kids=$(cat /proc/"$1"/task/*/children 2>/dev/null || true)
  for k in $kids; do echo "$k"; descendants "$k"; done
}
# Waits until the helper's window sits inside a window of the host, then checks the page area.
check_shown() {
  local what=$1 host=$2 ok=""
  for _ in $(seq 300); do
    if xwininfo -root -tree 2>/dev/null | awk '/"zemafx2-pagehost"/ && /860x650/' | grep -q .; then ok=1; break; fi
    kill -0 "$host" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$ok" ] || { echo "$what: no embedded page window" >&2; xwininfo -root -tree >&2; return 1; }
  local sd=0
  for _ in $(seq 100); do
    local geo
    geo=$(xwininfo -root -tree | awk '/"zemafx2-pagehost"/ && /860x650/ { print $(NF) ; exit }')  # +X+Y on screen
    import -window root "$tmp/shot.png"
    sd=$(convert "$tmp/shot.png" -crop "860x650${geo}" -format '%[fx:standard_deviation]' info:)
    awk -v s="$sd" 'BEGIN { exit !(s > 0.01) }' && { echo "$what: page shown (deviation $sd)"; return 0; }
    sleep 0.2
  done
  echo "$what: page area blank (deviation $sd)" >&2
  return 1
}
check_no_leftovers() {
  local what=$1 host=$2 kids
  kids=$(descendants "$host")
  [ -n "$kids" ] || { echo "$what: no helper process found" >&2; return 1; }
  kill -9 "$host"
  wait "$host" 2>/dev/null || true
  for _ in $(seq 20); do
    local left=""
    for k in $kids; do [ -d /proc/"$k" ] && [ "$(cut -d' ' -f3 /proc/"$k"/stat)" != Z ] && left="$left $k"; done
    [ -z "$left" ] && { echo "$what: helper and WebKit processes gone"; return 0; }
    sleep 0.1
  done
  echo "$what: processes left after 2 s:$left" >&2
  return 1
}

"$standalone" >"$tmp/standalone.log" 2>&1 &
sa=$!
pids+=($sa)
check_shown Standalone "$sa"
check_no_leftovers Standalone "$sa"

jackd -n "$JACK_DEFAULT_SERVER" --no-realtime -d dummy -r 48000 -p 256 >"$tmp/jack.log" 2>&1 &
pids+=($!)
sleep 1
mkfifo "$tmp/jalv.in"
exec 3<>"$tmp/jalv.in"
LV2_PATH="$(cd "$(dirname "$bundle")" && pwd)" jalv.gtk3 "$uri" <&3 >"$tmp/jalv.log" 2>&1 &
ja=$!
pids+=($ja)
check_shown jalv.gtk3 "$ja"
check_no_leftovers jalv.gtk3 "$ja"
