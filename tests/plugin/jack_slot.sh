# Sourced by the real-host scripts: picks a JACK server name from one locked pool of eight.
# JACK keeps at most eight servers in its registry and reclaims an entry left by a killed server
# only when a server of the same name starts, so every script that starts a server takes its
# name from this pool (never a name of its own, which would leak an entry each time it is
# killed). The lock stays held on file descriptor 4 for the script's lifetime; the server and
# its clients inherit it.
jack_slot=""
for n in 0 1 2 3 4 5 6 7; do
  exec 4>"${TMPDIR:-/tmp}/ov-jack-$(id -u)-$n.lock"
  if flock -n 4; then jack_slot=$n; break; fi
  exec 4>&-
done
[ -n "$jack_slot" ] || { echo "no free JACK server name (eight runs at once?)" >&2; exit 1; }
export JACK_DEFAULT_SERVER="ov-jack-$jack_slot"
export JACK_NO_AUDIO_RESERVATION=1
