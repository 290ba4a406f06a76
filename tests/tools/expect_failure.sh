#!/bin/sh
# expect_failure.sh MESSAGE COMMAND ARGS...: passes when COMMAND exits with status 1 (a clean
# failure, not a crash) and prints MESSAGE.
msg=$1
shift
out=$("$@" 2>&1)
rc=$?
echo "$out"
[ "$rc" -eq 1 ] || { echo "exit status $rc, expected 1"; exit 1; }
printf '%s\n' "$out" | grep -qF -- "$msg" || { echo "message \"$msg\" missing"; exit 1; }
