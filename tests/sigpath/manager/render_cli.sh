#!/bin/sh
# render_cli.sh OVRENDER FIXTURE_DIR: the renderer from the command line. Each bad input gives
# exit status 1, one line on stderr and no output file; a good run writes its file.
set -u
bin=$1
fixtures=$2
work=$(mktemp -d /tmp/ovrender_cli_XXXXXX)
trap 'rm -rf "$work"' EXIT
export OV_ROOT="$work/root"
mkdir -p "$OV_ROOT/Documents/OrVane/ZEMA_ZA2"
printf '%s' '{"ZEMA_FX_2": [{"ampList": [{"dspId": "ZA2.TwinTaldo", "storeCategory": "Amp"}]}]}' \
  > "$OV_ROOT/Documents/OrVane/ZEMA_ZA2/AmpList.json"
printf 'not a wav file at all' > "$work/text.wav"
printf '{ broken' > "$work/broken.json"
status=0
expect_fail() {
  name=$1; shift
  rm -f "$work/out.wav"
  "$bin" "$@" --out "$work/out.wav" >/dev/null 2>"$work/err"
  rc=$?
  lines=$(wc -l < "$work/err")
  if [ "$rc" -ne 1 ] || [ "$lines" -ne 1 ] || [ -e "$work/out.wav" ]; then
    echo "FAIL $name: status $rc, $lines error lines, output $( [ -e "$work/out.wav" ] && echo written || echo none)"
    cat "$work/err"
    status=1
  else
    echo "ok   $name: $(cat "$work/err")"
  fi
}
expect_fail "missing file" --preset "$fixtures/render.json" --in "$work/none.wav"
expect_fail "not a WAV" --preset "$fixtures/render.json" --in "$work/text.wav"
expect_fail "preset does not load" --preset "$work/broken.json" --riff 0.2
expect_fail "missing preset" --preset "$work/none.json" --riff 0.2
expect_fail "unsupported rate" --preset "$fixtures/render.json" --riff 0.2 --rate 22050
expect_fail "bad block" --preset "$fixtures/render.json" --riff 0.2 --block 5000
"$bin" --preset "$fixtures/render.json" --riff 0.5 --rate 48000 --out "$work/ok.wav" > "$work/log" 2>&1 || { echo "FAIL good run"; cat "$work/log"; status=1; }
[ -s "$work/ok.wav" ] || { echo "FAIL good run wrote no file"; status=1; }
grep -q "^out  ch1  rms" "$work/log" || { echo "FAIL good run printed no levels"; cat "$work/log"; status=1; }
exit $status
