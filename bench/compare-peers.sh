#!/bin/bash
# Our families next to the open peers a Linux guitarist would pick instead, in one run:
# the classic amps and the cabinet against the Guitarix amp and cabinet, the reverbs against
# Calf Reverb and Dragonfly, the modulation against Calf's chorus, phaser and flanger. It drives
# the offline LV2 benchmark host in ../shared/tools/lv2bench (compare.sh, compare.py), then adds
# the amps' cost per sample at 16-sample blocks against 128 from bench_fx.
# A benchmark, run by hand; CI times nothing.
#
# usage: bench/compare-peers.sh [BUILD_DIR] [ROUNDS]      (defaults: build, 3 rounds)
# env:   CORE, OUT, PARTS as compare.sh takes them (PARTS defaults to "groups" here)
# Needs the Debian packages guitarix-lv2 calf-plugins dragonfly-reverb-lv2 x42-plugins sox
# liblilv-dev lv2-dev libsndfile1-dev, and perf and taskset.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=$(cd "${1:-$HERE/../build}" && pwd)
ROUNDS=${2:-3}
TOOLS=$(cd "$HERE/../../shared/tools/lv2bench" 2>/dev/null && pwd || true)
[ -n "$TOOLS" ] || TOOLS=/work/shared/tools/lv2bench
[ -x "$TOOLS/compare.sh" ] || { echo "compare-peers: no lv2bench tools at $TOOLS" >&2; exit 1; }

missing=()
for p in guitarix-lv2 calf-plugins dragonfly-reverb-lv2 x42-plugins sox; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] || { echo "compare-peers: install ${missing[*]} (apt-get install -y ...)" >&2; exit 1; }

LB=${LV2BENCH:-${LV2BENCH_BUILD_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/lv2bench-build}/lv2bench}
[ -x "$LB" ] || "$TOOLS/build.sh" >&2
export LV2BENCH=$LB
export PARTS=${PARTS:-groups}
export OUT=${OUT:-$(mktemp -d -t ov-peers.XXXXXX)}
export SRC=${SRC:-$(cd "$HERE/.." && pwd)}
CORE=${CORE:-$(($(nproc) - 1))}
export CORE

"$TOOLS/compare.sh" "$BUILD" "$ROUNDS"

# Cost per sample by block size for the amps with a cabinet (median of the rounds).
ids=$(grep -ho 'OV_REGISTER_FX([A-Za-z0-9_]*)' "$SRC"/src/dsp/effects/amps_classic/*.cpp | sed 's/.*(\(.*\))/\1/' | sort -u)
table="$SRC/src/dsp/framework/FxIdTable.cpp"
re=$(for c in $ids; do sed -n "s/.*{\"\([^\"]*\)\", *\"$c\".*/\1/p" "$table"; done | sed 's/\./\\./g' | paste -sd'|')
taskset -c "$CORE" "$BUILD/bench/bench_fx" --blocks=16,128 --channels=2 "--benchmark_filter=^fx/($re)/" \
  --benchmark_repetitions="$ROUNDS" --benchmark_report_aggregates_only=true --benchmark_format=json \
  >"$OUT/blocks.json" 2>>"$OUT/errors.txt"
python3 - "$OUT/blocks.json" <<'PY'
import json, re, sys
runs = {}
# One repetition gives plain runs, several give aggregates: use the median either way.
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
        continue
    m = re.match(r"fx/(.+)/block:(\d+)/ch:\d+", b["run_name"])
    if m:
        runs.setdefault(m.group(1), {}).setdefault(int(m.group(2)), []).append(b["ns_per_sample"])
cost = {i: {k: sorted(v)[len(v) // 2] for k, v in c.items()} for i, c in runs.items()}
print("\ncost per sample at 16-sample blocks against 128 (1.00 = flat; the target is at most 1.15)")
for fxid in sorted(cost):
    c = cost[fxid]
    if 16 in c and 128 in c:
        print("  %-28s %.2f" % (fxid, c[16] / c[128]))
PY
echo "results in $OUT"
