#!/usr/bin/env python3
"""Cuts an fxprobe wiggle log down to the moves a finding needs (ddmin over the knob moves).
shrink.py FXPROBE ID LOG FLAG SECONDS [extra fxprobe args...]"""
import subprocess, sys, os, tempfile
probe, fid, log, flag, seconds = sys.argv[1:6]
extra = sys.argv[6:]
events = [l.split() for l in open(log) if l.strip()]
fixed = [e for e in events if e[1] == '2']
moves = [e for e in events if e[1] != '2']
cache = {}
def fails(sub):
    key = tuple(map(tuple, sub))
    if key in cache: return cache[key]
    evs = sorted(fixed + sub, key=lambda e: (int(e[0]), e[1] != '2'))
    fd, path = tempfile.mkstemp(suffix='.log'); os.close(fd)
    with open(path, 'w') as f:
        for e in evs: f.write(' '.join(e) + '\n')
    out = subprocess.run([probe, 'wiggle', '--id', fid, '--seconds', seconds, '--replay', path] + extra,
                         capture_output=True, text=True).stdout
    os.unlink(path)
    last = [l for l in out.splitlines() if l.startswith('wiggle:')]
    r = bool(last) and flag in last[0]
    cache[key] = r
    return r
assert fails(moves), 'the full log does not show ' + flag
n = 2
while len(moves) >= 2:
    chunk = max(1, len(moves) // n)
    parts = [moves[i:i + chunk] for i in range(0, len(moves), chunk)]
    done = False
    for i in range(len(parts)):
        rest = [e for j, p in enumerate(parts) if j != i for e in p]
        if fails(rest):
            moves, n, done = rest, max(n - 1, 2), True
            break
    if not done:
        if chunk == 1: break
        n = min(len(moves), 2 * n)
print(f'{len(moves)} moves left', file=sys.stderr)
for e in sorted(fixed + moves, key=lambda e: int(e[0])):
    if e[1] != '2': print(' '.join(e))
out = sys.argv[3] + '.min'
with open(out, 'w') as f:
    for e in sorted(fixed + moves, key=lambda e: (int(e[0]), e[1] != '2')): f.write(' '.join(e) + '\n')
print('written', out, file=sys.stderr)
