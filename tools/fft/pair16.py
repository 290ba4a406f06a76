# Writes the sixteen-lane form of an eight-lane interleaved twiddle step of the FFTW library we
# link, for two transforms whose points alternate (one complex number apart, as the two halves
# of a real inverse leave them): where the eight-lane step gathers four points k..k+3 of one
# transform, two floats at a time at a stride of two complex numbers, sixteen lanes read the run
# of both transforms' points k..k+3 at once. Every lane keeps the step's operations and their
# order; the twiddle rows then hold each k's twiddle twice.
#   python3 pair16.py FUNC.s FUNC_START LOOP_START LOOP_END NAME MS M > X.inc
# (MS the point stride in floats, M the points of the step)
import re, sys
from codelet import read_lines, split_ops, words, consts, const, track_general, C_is_xmm
src, fstart, lo, hi, name = sys.argv[1], int(sys.argv[2], 16), int(sys.argv[3], 16), int(sys.argv[4], 16), sys.argv[5]
MS, M = int(sys.argv[6]), int(sys.argv[7])
IVS = MS
lines = read_lines(src, lambda a: fstart <= a < hi)
# general registers: (base, offset); base None for plain numbers
R = {'rdi': ('ri', 0), 'rsi': ('ii', 0), 'rdx': ('W', 0), 'rcx': ('RS', 0), 'r8': (None, 0), 'r9': (None, M),
     'rsp': ('rsp', 0), 'rbp': ('rbp', 0)}
args = {0x10: MS}
wvec = set()
pend = {}
slots = {}
def gmem(op):
    # (base, offset in bytes): base 'ii+j' for the data at row j, 'W', 'rsp', 'rbp'...
    m = re.match(r'(-?0x[0-9a-f]+|)\((%\w+)?(?:,(%\w+),(\d))?\)$', op)
    assert m, op
    disp = int(m.group(1), 16) if m.group(1) else 0
    b = R[m.group(2)[1:]] if m.group(2) else (None, 0)
    base, off = b[0], b[1] + disp
    if m.group(3):
        x = R[m.group(3)[1:]]
        xk = str(x[0])
        if xk.startswith('RSJ:') and base is None and disp == 0:
            assert int(m.group(4)) == 4, op
            return ('RSJB:' + xk[4:], 0)
        if xk.startswith('RSJ'):
            assert int(m.group(4)) == (4 if xk.startswith('RSJ:') else 1) and base in ('ii', 'ri'), op
            base = '%s+%s' % (base, xk.split(':')[1])
            off += x[1]
        else:
            assert x[0] is None, op
            off += x[1] * int(m.group(4))
    if base in ('ri', 'ii'):
        base += '+0'
    return (base, off)
def num(v):
    assert v[0] is None, v
    return v[1]
out, stack = [], set()
def dptr(b, off):
    arr, j = b.split('+')
    return '%s + %s * rs + %d' % (arr, j, off // 4)
def vsrc(op, line):
    if op.startswith('%ymm'): return 'y' + op[4:]
    if '%rip' in op:
        return const(int(re.search(r'#\s*([0-9a-f]+)', line).group(1), 16), False)
    b, off = gmem(op)
    if b == 'rsp':
        stack.add(off); return ('s%d' % off).replace('-', 'm')
    if b == 'W':
        assert off % 32 == 0 and off >= 0, (op, line)
        wvec.add(off // 32)
        return '_mm512_loadu_ps(W + %d)' % (off // 32 * 16)
    raise Exception(line)
def store4(piece, reg, op, line):
    b, off = gmem(op)
    assert b in ('ro', 'io') and off % 4 == 0, (op, line)
    for p, extra in ((piece, 0), (piece + 2, NEXT * OVS)):
        out.append('    _mm_storeu_ps(%s + %d, _mm512_extractf32x4_ps(y%s, %d));' % (b, off // 4 + extra, reg, p))
# Lanes loaded two floats at a time (vmovq/vmovhps pairs joined by vinsertf128): the addresses
# per register, which must be one run, read as one sixteen-lane load. Registers written by
# vextractf128: the piece they hold and the one two on, for the stores of two floats.
gat = {}
ext = {}
nx = [0]
def store2(half, reg, op, line):
    # lane 2 * piece + half of the value: the four make one run, stored whole at the last.
    b, off = gmem(op)
    assert '+' in b, (op, line)
    if reg in ext:
        src, piece = ext[reg], 1
    else:
        src, piece = 'y' + reg, 0
        if src not in snap:
            snap[src] = 'v%d' % len(snaps); snaps.append(src)
            out.append('    const __m512 %s = %s;' % (snap[src], src))
        src = snap[src]
    lane = 2 * piece + half
    pend.setdefault(src, {})[lane] = (b, off)
    if len(pend[src]) == 4:
        run = [pend[src][i] for i in range(4)]
        assert all(r[0] == run[0][0] and r[1] == run[0][1] + 4 * MS * i for i, r in enumerate(run)), (run, line)
        out.append('    put(%s, %s);' % (dptr(run[0][0], run[0][1]), src))
        del pend[src]
        for k in [k for k, v in snap.items() if v == src]: del snap[k]
snap, snaps = {}, []
inloop = False
for a, mn, ops, line in lines:
    o = split_ops(ops)
    if a >= lo: inloop = True
    if mn in ('push', 'pop', 'test', 'jle', 'jg', 'jge', 'nopl', 'nopw', 'nop', 'xchg', 'data16', 'vzeroupper'): continue
    if mn in ('and', 'sub') and o[1] == '%rsp': continue
    if mn == 'mov':
        A, C = o
        if A == '%rsp' and C == '%rbp': continue
        if A.startswith('%') and C.startswith('%'): R[C[1:]] = R[A[1:]]; continue
        if A.startswith('%'):
            b, off = gmem(C); assert b == 'rsp'; slots[off] = R[A[1:]]; continue
        if '%rip' in A: R[C[1:]] = ('ZEROP', 0); continue
        if A.startswith('%'): pass
        b, off = gmem(A)
        if b == 'rbp': R[C[1:]] = (None, args[off])
        elif b == 'rsp': R[C[1:]] = slots[off]
        elif b == 'RS': R[C[1:]] = ('RSJ:%d' % (off // 8), 0)
        elif b == 'ZEROP': R[C[1:]] = (None, 0)
        else: raise Exception(line)
        continue
    if mn == 'lea':
        A, C = o
        R[C[1:]] = gmem(A); continue
    if mn == 'add' and inloop and o[0].startswith('$') and R[o[1][1:]][0] == 'W':
        c = R[o[1][1:]]; R[o[1][1:]] = ('W', c[1] + int(o[0][1:], 16)); continue
    if mn == 'shl' and str(R[o[1][1:]][0]).startswith('RSJ:'):
        assert o[0] == '$0x2' and R[o[1][1:]][1] == 0; R[o[1][1:]] = ('RSJB:' + R[o[1][1:]][0][4:], 0); continue
    if track_general(mn, o, R, inloop, num): continue
    if mn == 'vbroadcastss':
        A, C = o
        k = const(int(re.search(r'#\s*([0-9a-f]+)', line).group(1), 16), True)
        out.append('    y%s = %s;' % (C[4:], k)); ext.pop(C[4:], None); continue
    if mn in ('vmovups', 'vmovaps'):
        A, C = o
        if C.startswith('%ymm'):
            out.append('    y%s = %s;' % (C[4:], vsrc(A, line))); ext.pop(C[4:], None); continue
        if A.startswith('%xmm'): store4(0, A[4:], C, line); continue
        assert A.startswith('%ymm')
        b, off = gmem(C); assert b == 'rsp', line
        stack.add(off); out.append('    %s = y%s;' % (('s%d' % off).replace('-', 'm'), A[4:])); continue
    if mn == 'vextractf128':
        I, A, C = o
        assert I == '$0x1' and A.startswith('%ymm'), line
        if C.startswith('%xmm'):
            # the high half's stores come first: the register's value, kept for the run
            src = 'y' + A[4:]
            if src not in snap:
                snap[src] = 'v%d' % len(snaps); snaps.append(src)
                out.append('    const __m512 %s = %s;' % (snap[src], src))
            ext[C[4:]] = snap[src]
            continue
        store4(1, A[4:], C, line); continue
    if mn == 'vmovq' and C_is_xmm(o):
        b, off = gmem(o[0]); assert '+' in b, line
        gat[o[1][4:]] = [(b, off), None]; ext.pop(o[1][4:], None); continue
    if mn in ('vmovhps', 'vmovlps') and len(o) == 3:
        A, B, C = o
        b, off = gmem(A); assert '+' in b, line
        g2 = list(gat[B[4:]])
        g2[1 if mn == 'vmovhps' else 0] = (b, off)
        gat[C[4:]] = g2; ext.pop(C[4:], None); continue
    if mn in ('vmovhps', 'vmovlps') and len(o) == 2:
        A, C = o
        assert A.startswith('%xmm'), line
        store2(1 if mn == 'vmovhps' else 0, A[4:], C, line); continue
    if mn == 'vinsertf128':
        I, B, A, C = o
        assert I == '$0x1', line
        run = gat[A[4:]] + gat[B[4:]]
        assert all(r[0] == run[0][0] and r[1] == run[0][1] + 4 * IVS * i for i, r in enumerate(run)), (run, line)
        out.append('    y%s = _mm512_loadu_ps(%s);' % (C[4:], dptr(run[0][0], run[0][1])))
        gat.pop(C[4:], None); ext.pop(C[4:], None); continue
    if mn == 'vshufps':
        I, A, B, C = o
        out.append('    y%s = _mm512_shuffle_ps(%s, %s, %s);' % (C[4:], vsrc(B, line), vsrc(A, line), I[1:]))
        ext.pop(C[4:], None); continue
    if mn in ('vaddps', 'vsubps', 'vmulps', 'vunpcklps', 'vunpckhps', 'vxorps'):
        A, B, C = o
        f = {'vaddps': 'add', 'vsubps': 'sub', 'vmulps': 'mul', 'vunpcklps': 'unpacklo', 'vunpckhps': 'unpackhi', 'vxorps': 'xor'}[mn]
        out.append('    y%s = _mm512_%s_ps(%s, %s);' % (C[4:], f, vsrc(B, line), vsrc(A, line)))
        ext.pop(C[4:], None); continue
    if mn == 'vpermilps':
        I, A, C = o
        out.append('    { const __m512 t = %s; y%s = _mm512_shuffle_ps(t, t, %s); }' % (vsrc(A, line), C[4:], I[1:]))
        ext.pop(C[4:], None); continue
    raise Exception(line)
assert not pend, pend
wstep = (max(wvec) + 1) * 16
print("// Sixteen-lane form of a codelet of FFTW 3.3.10 (libfftw3f; FFTW is (c) Matteo Frigo and the Massachusetts Institute of Technology, GPL-2.0-or-later): the same operations in FFTW's order.")
print('// Generated by tools/fft/pair16.py: %s, %d operations.' % (name, len(out)))
body = '\n'.join(out)
# Each whole-register store goes through put(address, value), so that a caller can scale the
# values on their way out.
print('template <class Put>')
print('__attribute__((target("avx512f,avx512dq"), always_inline)) inline void %s(float* ri, float* ii, const float* W, long rs, int blocks, Put put)' % name)
print('{')
for (addr, b), (nm, v) in sorted(consts.items(), key=lambda kv: kv[1][0]):
    print('    const __m512 %s = _mm512_castsi512_ps(_mm512_setr_epi32(%s));' % (nm, ', '.join('%#x' % w for w in v * 4)))
print('    for (int b = 0; b < blocks; ++b, ri += %d, ii += %d, W += %d) {' % (4 * MS, 4 * MS, wstep))
print('    __m512 %s;' % ', '.join('y%d' % i for i in range(16) if re.search(r'\by%d\b' % i, body)))
if stack: print('    __m512 %s;' % ', '.join(('s%d' % d).replace('-', 'm') for d in sorted(stack)))
print(body)
print('    }')
print('}')
