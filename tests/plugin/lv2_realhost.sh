#!/usr/bin/env bash
# Real-host check: the LV2 plug-in under jalv on a dummy-driver JACK server. One ecasound process
# plays a test file into the plug-in and records its output in the same cycles, so the delay is
# fixed; the recording is aligned and compared with the expected rendering.
# With STANDALONE, the Standalone program then plays the same file on the same server through
# JUCE's JACK device, under a virtual display.
# usage: lv2_realhost.sh LV2_BUNDLE URI WAVTOOL FX_ID [PROBE [STANDALONE]]
# FX_ID "engine" means the whole engine as it starts (with the default preset when PRESET_DATA,
# the environment variable, names its data file); PROBE is then the offline renderer.
set -euo pipefail

bundle=$1 uri=$2 wavtool=$3 fxid=$4 probe=${5:-} standalone=${6:-}
limit=${OV_REALHOST_TIMEOUT:-100}
deadline=$((SECONDS + limit))
rate=48000

for tool in jackd jack_lsp jalv ecasound; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup.sh installs it)" >&2; exit 1; }
done
[ -f "$bundle/manifest.ttl" ] || { echo "no LV2 bundle at $bundle" >&2; exit 1; }

tmp=$(mktemp -d "${TMPDIR:-/tmp}/ov-realhost.XXXXXX")
pids=()
# The plug-in's folders (documents, log) go to a product root of this run, never the user's.
export OV_ROOT="$tmp/root"
# True while process $1 runs (a zombie has finished).
running() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [ "${stat:0:1}" != Z ]
}
# Stops one process: TERM, then KILL if it has not gone within 15 s (a killed server leaves its
# shared memory behind, so it gets time to go by itself even on a loaded machine).
stop() {
  local p=$1
  kill "$p" 2>/dev/null
  for _ in $(seq 150); do running "$p" || break; sleep 0.1; done
  running "$p" && { echo "process $p did not stop; killed" >&2; kill -9 "$p" 2>/dev/null; }
  wait "$p" 2>/dev/null
  return 0
}
cleanup() {
  local rc=$?
  set +e
  exec 3>&-
  [ -n "${watchdog:-}" ] && { kill "$watchdog"; wait "$watchdog"; } 2>/dev/null
  # Clients first, the server last, so that it unregisters cleanly.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do stop "${pids[i]}"; done
  if [ "$rc" != 0 ]; then
    for log in "$tmp"/*.log; do [ -f "$log" ] && { echo "--- $(basename "$log")" >&2; tail -n 40 "$log" >&2; }; done
  fi
  if [ -n "${OV_REALHOST_KEEP:-}" ]; then echo "kept $tmp" >&2; else rm -rf "$tmp"; fi
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# Waits until COMMAND succeeds, or fails the test at the deadline.
wait_for() {
  local what=$1; shift
  until "$@" >/dev/null 2>&1; do
    if [ "$SECONDS" -ge "$deadline" ]; then echo "timed out waiting for $what" >&2; exit 1; fi
    sleep 0.1
  done
}

# A server of our own, so that parallel runs never meet; clients never start one themselves.
. "$(dirname "$0")/jack_slot.sh"
export JACK_NO_START_SERVER=1

# Synchronous mode: the server waits for every client each cycle, so a loaded machine slows the
# run down instead of dropping samples. The server and the host inherit the lock.
jackd -n "$JACK_DEFAULT_SERVER" --no-realtime --sync --timeout 5000 \
  -d dummy -r "$rate" -p 256 >"$tmp/jackd.log" 2>&1 &
pids+=($!)
wait_for "the JACK server" jack_lsp

# jalv quits at the end of its standard input; hold a pipe open for it.
client="ovfx$$"
mkfifo "$tmp/jalv.in"
exec 3<>"$tmp/jalv.in"
LV2_PATH="$(cd "$(dirname "$bundle")" && pwd)" jalv -s -x -n "$client" "$uri" <&3 >"$tmp/jalv.log" 2>&1 &
pids+=($!)

# If this script is killed outright, nothing runs its clean-up: a watchdog ends the server and
# the host once the script has gone or its time is well over.
end=$(($(date +%s) + limit + 10))
( exec >/dev/null 2>&1 3>&- 4>&-
  while kill -0 $$ && [ "$(date +%s)" -lt "$end" ]; do sleep 1; done
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}"; sleep 3; done
  kill -9 "${pids[@]}" ) &
watchdog=$!
has_ports() { jack_lsp | grep -qx "$client:audio_out_2"; }
wait_for "the plug-in's ports" has_ports

"$wavtool" gen "$tmp/in.wav" --rate "$rate"

# Play and record in one engine, driven by the JACK clock; the recording runs a little longer
# than the file to take in the delay through the plug-in.
timeout $((deadline - SECONDS > 5 ? deadline - SECONDS : 5)) \
  ecasound -q -z:nodb -G:jack,ovrec,notransport -b:256 -f:f32_le,2,$rate \
    -a:play -i:"$tmp/in.wav" -o:jack,"$client" \
    -a:rec -i:jack,"$client" -o:"$tmp/out.wav" \
    -t:3.5 >"$tmp/ecasound.log" 2>&1
[ -s "$tmp/out.wav" ] || { echo "ecasound recorded nothing" >&2; exit 1; }

if [ "$fxid" = engine ] && [ -n "$probe" ] && [ -x "$probe" ]; then
  # The renderer runs in the plug-in's own root, whose first run laid out the list files the
  # preset loader reads.
  if [ -n "${PRESET_DATA:-}" ]; then preset=(--preset "$PRESET_DATA"); else preset=(--no-preset); fi
  OV_ROOT="$OV_ROOT" "$probe" "${preset[@]}" --in "$tmp/in.wav" --rate "$rate" --block 256 --out "$tmp/ref.wav" \
    >"$tmp/probe.log" 2>&1
  ref="$tmp/ref.wav"
  echo "reference: the offline renderer's engine with ${PRESET_DATA:-an empty signal path}"
elif [ -n "$probe" ] && [ -x "$probe" ]; then
  "$probe" render --id "$fxid" --rate "$rate" --channels 2 --block 256 --format f32 \
    --in "$tmp/in.wav" --out "$tmp/ref.wav" >"$tmp/probe.log" 2>&1
  ref="$tmp/ref.wav"
  echo "reference: the probe's rendering of $fxid"
elif [ "$fxid" = "Dummy" ]; then
  ref="$tmp/in.wav"
  echo "reference: the input (pass-through)"
else
  echo "no effect probe to render $fxid" >&2
  exit 1
fi
# The host runs the same code on the same blocks as the probe, so the match is close to exact;
# a loose tolerance would let pass-through stand in for a near-unity effect. With the default
# preset the plug-in has played silence for however long the host ran before the file starts,
# the renderer for its fixed pre-roll: what is left of the start-up transients differs by about
# 1e-8 (one rounding step of the output), far below the tolerance.
matches() {
  "$wavtool" compare "$ref" "$1" --tolerance "${OV_REALHOST_TOLERANCE:-1e-6}" --skip 0.1
}
matches "$tmp/out.wav"
echo "LV2 in jalv passed in ${SECONDS}s"

if [ -n "$standalone" ]; then
  [ -x "$standalone" ] || { echo "no Standalone at $standalone" >&2; exit 1; }
  command -v Xvfb >/dev/null || { echo "missing Xvfb (scripts/setup.sh installs it)" >&2; exit 1; }
  # The Standalone keeps its settings below HOME: a home of this run, with the audio input on
  # (it is muted by default against feedback) and JUCE's JACK device chosen.
  mkdir -p "$tmp/home/.config"
  cat >"$tmp/home/.config/ZEMA FX 2.settings" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="shouldMuteInput" val="0"/>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"
                 audioDeviceRate="48000.0" audioDeviceBufferSize="256"/>
  </VALUE>
</PROPERTIES>
XML
  display=$((190 + jack_slot))
  Xvfb ":$display" -nolisten tcp >"$tmp/xvfb.log" 2>&1 &
  pids+=($!)
  x_ready() { [ -S "/tmp/.X11-unix/X$display" ]; }
  wait_for "the virtual display" x_ready
  HOME="$tmp/home" DISPLAY=":$display" "$standalone" >"$tmp/standalone.log" 2>&1 &
  pids+=($!)
  sa=ZemaFx2
  has_sa_ports() { jack_lsp | grep -qx "$sa:out_2"; }
  wait_for "the Standalone's JACK ports" has_sa_ports
  timeout $((deadline - SECONDS > 5 ? deadline - SECONDS : 5)) \
    ecasound -q -z:nodb -G:jack,ovrec2,notransport -b:256 -f:f32_le,2,$rate \
      -a:play -i:"$tmp/in.wav" -o:jack,"$sa" \
      -a:rec -i:jack,"$sa" -o:"$tmp/out_standalone.wav" \
      -t:3.5 >"$tmp/ecasound_standalone.log" 2>&1
  [ -s "$tmp/out_standalone.wav" ] || { echo "ecasound recorded nothing from the Standalone" >&2; exit 1; }
  matches "$tmp/out_standalone.wav"
  echo "Standalone on JACK passed"
fi
echo "real-host check passed in ${SECONDS}s"
