#!/bin/sh
# Re-runs a data generator and compares what it writes with what is committed, so generated
# files never drift from their generator.
#   regenerate.sh COMMITTED GENERATOR [ARG ...]
# COMMITTED is a file or a folder of the repository; "@OUT@" in the arguments stands for a fresh
# copy of it in a temporary folder (the generator rewrites the copy), which must come out equal.
set -eu
committed=$1
shift
tmp=$(mktemp -d "${TMPDIR:-/tmp}/ov_regen_XXXXXX")
trap 'rm -rf "$tmp"' EXIT
out="$tmp/$(basename "$committed")"
cp -R "$committed" "$out"
cmd=""
for a in "$@"; do
  [ "$a" = "@OUT@" ] && a=$out
  cmd="$cmd '$(printf '%s' "$a" | sed "s/'/'\\\\''/g")'"
done
eval "$cmd" > "$tmp/log" 2>&1 || { cat "$tmp/log"; echo "regenerate: the generator failed"; exit 1; }
if [ -d "$committed" ]; then
  diff -r "$committed" "$out" > "$tmp/diff" 2>&1 || {
    head -40 "$tmp/diff"; echo "regenerate: $committed differs from what its generator writes now"; exit 1; }
else
  cmp "$committed" "$out" || { diff "$committed" "$out" | head -40
    echo "regenerate: $committed differs from what its generator writes now"; exit 1; }
fi
echo "regenerate: $committed is what its generator writes"
