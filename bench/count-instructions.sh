#!/bin/bash
# Instructions per frame of effect ids under callgrind, for two bench_fx builds side by side.
# A count does not swing with the host's load as timed runs do, so it shows small changes that
# a busy machine hides. Each figure is the difference of two iteration counts, so the effect's
# set-up and pre-roll cancel out. A benchmark, run by hand; CI counts nothing.
#
# usage: bench/count-instructions.sh BENCH_FX_A BENCH_FX_B ID... [-- BENCH_FX_ARGS]
#   e.g. bench/count-instructions.sh /tmp/old/bench_fx build/bench/bench_fx ZA2.MatchDC EVH -- --blocks=16
# env:   CORE (default 0), BLOCK (the block size the args choose; default 128)
# Needs valgrind (Debian's valgrind; it does not run AVX-512 code).
set -euo pipefail
[ $# -ge 3 ] || { sed -n '2,12p' "$0" >&2; exit 2; }
A=$1 B=$2; shift 2
ids=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do ids+=("$1"); shift; done
[ "${1:-}" = "--" ] && shift
CORE=${CORE:-0} BLOCK=${BLOCK:-128}
count() {  # count BIN ID ITERATIONS
  local f="^fx/$(printf '%s' "$2" | sed 's/[.[\*^$()+?{|]/\\&/g')(/|\$)"
  taskset -c "$CORE" valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" --benchmark_filter="$f" \
    --iterations="$3" "${@:4}" 2>&1 >/dev/null | sed -n 's/.*Collected : *//p'
}
printf '%-32s %12s %12s %7s\n' id A B B/A
for id in "${ids[@]}"; do
  row=()
  for bin in "$A" "$B"; do
    lo=$(count "$bin" "$id" 100 "$@") hi=$(count "$bin" "$id" 300 "$@")
    [ -n "$lo" ] && [ -n "$hi" ] || { echo "count-instructions: $id did not run in $bin" >&2; continue 2; }
    row+=($(( (hi - lo) / (200 * BLOCK) )))
  done
  awk -v id="$id" -v a="${row[0]}" -v b="${row[1]}" 'BEGIN { printf "%-32s %12d %12d %7.3f\n", id, a, b, a ? b / a : 0 }'
done
