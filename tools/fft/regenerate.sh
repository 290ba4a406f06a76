#!/bin/bash
# Rewrites src/platform/vdsp/*16.inc from the FFTW library we link (libfftw3f 3.3.10 as Debian
# builds it: the addresses below are its codelets' functions and loop bodies). Another build of
# the library needs new addresses; the set-ups keep FFTW's own plans wherever these forms would
# not give its bits, so stale files cost speed only.
set -euo pipefail
LIB=/usr/lib/x86_64-linux-gnu/libfftw3f.so.3
OUT=$(dirname "$0")/../../src/platform/vdsp
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
dis() { objdump -d --no-show-raw-insn --start-address=$2 --stop-address=$3 $LIB > "$T/$1.s"; }
dis n2sv32 0x1abc90 0x1ad8d0; dis t2sv16 0x1daf20 0x1dbaa0
dis n2fv32 0x1a2f30 0x1a3b70; dis t3fv16 0x1c1040 0x1c16f0
dis n1bv32 0x196050 0x197200; dis t1buv8 0x1c6040 0x1c6510
D=$(dirname "$0")
python3 $D/lead16.py "$T/n2sv32.s" 1abc90 1abe80 1ad8ac splitLead16 16 1 16 1 32 > $OUT/SplitLead16.inc
python3 $D/split-step16.py "$T/t2sv16.s" 1daf60 1dba6c splitStep16 > $OUT/SplitStep16.inc
python3 $D/lead16.py "$T/n2fv32.s" 1a2f30 1a2fb4 1a3b56 halfLead16 32 2 16 2 64 interleaved > $OUT/HalfLead16.inc
python3 $D/lead16.py "$T/n2fv32.s" 1a2f30 1a2fb4 1a3b56 halfLeadWindow16 32 2 16 2 64 interleaved window > $OUT/HalfLeadWindow16.inc
python3 $D/split-step16.py "$T/t3fv16.s" 1c1090 1c16c0 halfStep16 interleaved 1c1072 > $OUT/HalfStep16.inc
python3 $D/lead16.py "$T/n1bv32.s" 196050 1960e0 1971d7 quarterLead16 16 4 8 2 128 interleaved pair 512 > $OUT/QuarterLead16.inc
python3 $D/pair16.py "$T/t1buv8.s" 1c6040 1c60b0 1c64e8 quarterStep16 4 32 > $OUT/QuarterStep16.inc
python3 $D/lead16.py "$T/n2sv32.s" 1abc90 1abe80 1ad8ac splitLeadFold16 16 1 16 1 32 split fold > $OUT/SplitLeadFold16.inc
# The eight-lane forms (AVX2 processors) from the sixteen-lane ones.
for f in SplitLead SplitStep HalfLead HalfLeadWindow HalfStep QuarterLead QuarterStep; do
    n="$(echo "${f:0:1}" | tr A-Z a-z)${f:1}"
    python3 $D/eight.py $OUT/${f}16.inc ${n}16 ${n}8 > $OUT/${f}8.inc
done
