# Writes the sixteen-lane form of an eight-lane split no-twiddle transform of the FFTW library
# we link (sixteen transforms side by side, each lane one transform, the outputs stored across
# the lanes four at a time), read off its object code: every lane keeps the operations and their
# order. The general registers are followed with the strides the caller plans (given below), so
# every address becomes a fixed offset; each four-float store of lanes 4g..4g+3 is also made for
# lanes 4g+8..4g+11, eight output vectors on. Interleaved transforms (MODE interleaved) hold
# four transforms a register at eight lanes, eight at sixteen: pieces 2 and 3 are the next four;
# there inputs gathered two floats at a time must be one run (read as one load), and two-float
# stores are made for the next four transforms too.
#   python3 lead16.py FUNC.s FUNC_START LOOP_START LOOP_END NAME IS OS V IVS OVS [MODE [pair INB]] > X.inc
# (strides in floats, V the number of transforms)
import re, sys
from codelet import read_lines, split_ops, words, consts, const, track_general, C_is_xmm
src, fstart, lo, hi, name = sys.argv[1], int(sys.argv[2], 16), int(sys.argv[3], 16), int(sys.argv[4], 16), sys.argv[5]
IS, OS, V, IVS, OVS = (int(a) for a in sys.argv[6:11])
split = len(sys.argv) < 12 or sys.argv[11] == 'split'
# pair INB: two sets of transforms at once, the second's inputs INB floats on and each of its
# outputs one complex number after the first's, so the two are stored as pairs.
PAIR = len(sys.argv) > 12 and sys.argv[12] == 'pair'
INB = int(sys.argv[13]) if PAIR else 0
# fold: split inputs read as rows of an interleaved signal through the caller's
# OV_FOLD_RE(k) / OV_FOLD_IM(k) (floats k..k+15 of either half), in place of two loads.
FOLD = len(sys.argv) > 12 and sys.argv[12] == 'fold'
# window: interleaved inputs read as the products x[i] * w[i] (the window pass the caller would
# otherwise run first), in place of loads of ri.
WINDOW = len(sys.argv) > 12 and sys.argv[12] == 'window'
T = 16 if split else 8  # transforms a sixteen-lane register
NEXT = T // 2           # transforms from a piece to the piece two on
lines = read_lines(src, lambda a: fstart <= a < hi)
# general registers: (base, offset); base None for plain numbers
R = {'rdi': ('ri', 0), 'rsi': ('ii', 0), 'rdx': ('ro', 0), 'rcx': ('io', 0), 'r8': ('IS', 0), 'r9': ('OS', 0),
     'rsp': ('rsp', 0), 'rbp': ('rbp', 0)}
args = {0x10: V, 0x18: IVS, 0x20: OVS}
slots = {}
def gmem(op):
    m = re.match(r'(-?0x[0-9a-f]+|)\((%\w+)?(?:,(%\w+),(\d))?\)$', op)
    assert m, op
    disp = int(m.group(1), 16) if m.group(1) else 0
    b = R[m.group(2)[1:]] if m.group(2) else (None, 0)
    off = b[1] + disp
    if m.group(3):
        x = R[m.group(3)[1:]]; assert x[0] is None, op
        off += x[1] * int(m.group(4))
    return (b[0], off)
def num(v):
    assert v[0] is None, v
    return v[1]
out, stack = [], set()
def vsrc(op, line):
    if op.startswith('%ymm'): return 'y' + op[4:]
    if '%rip' in op:
        return const(int(re.search(r'#\s*([0-9a-f]+)', line).group(1), 16), False)
    b, off = gmem(op)
    if b == 'rsp':
        stack.add(off); return ('s%d' % off).replace('-', 'm')
    assert b in ('ri', 'ii') and off % 4 == 0, (op, line)
    return '_mm512_loadu_ps(%s + %d)' % (b, off // 4)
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
snapd = {}
def snapshot(reg):
    n = 'q%d' % nx[0]; nx[0] += 1
    out.append(('P', '    const __m512 %s_lo = _mm512_castpd_ps(_mm512_unpacklo_pd(_mm512_castps_pd(a_y%s), _mm512_castps_pd(b_y%s))),'
                ' %s_hi = _mm512_castpd_ps(_mm512_unpackhi_pd(_mm512_castps_pd(a_y%s), _mm512_castps_pd(b_y%s)));' % (n, reg, reg, n, reg, reg)))
    return n
def store2(half, reg, op, line):
    b, off = gmem(op)
    assert b in ('ro', 'io') and off % 4 == 0, (op, line)
    if PAIR:
        if reg in ext:
            src, p0 = ext[reg], 1
        else:
            if reg not in snapd:
                snapd[reg] = snapshot(reg)
            src, p0 = snapd[reg], 0
        c = 2 * p0 + half
        for cc, extra in ((c, 0), (c + 4, NEXT * OVS)):
            out.append(('P', '    _mm_storeu_ps(%s + %d, _mm512_extractf32x4_ps(%s_%s, %d));' % (b, off // 4 + extra, src, 'lo' if cc % 2 == 0 else 'hi', cc // 2)))
        return
    f = '_mm_storel_pi' if half == 0 else '_mm_storeh_pi'
    if reg in ext:
        pieces = ext[reg]
    else:
        pieces = ('_mm512_extractf32x4_ps(y%s, 0)' % reg, '_mm512_extractf32x4_ps(y%s, 2)' % reg)
    for pc, extra in zip(pieces, (0, NEXT * OVS)):
        out.append('    %s(reinterpret_cast<__m64*>(%s + %d), %s);' % (f, b, off // 4 + extra, pc))
inloop = False
for a, mn, ops, line in lines:
    o = split_ops(ops)
    if a >= lo: inloop = True
    if mn in ('push', 'pop', 'test', 'jle', 'jg', 'nopl', 'nopw', 'nop', 'xchg', 'data16', 'vzeroupper'): continue
    if mn in ('and', 'sub') and o[1] == '%rsp': continue
    if mn == 'mov':
        A, C = o
        if A == '%rsp' and C == '%rbp': continue
        if A.startswith('%') and C.startswith('%'): R[C[1:]] = R[A[1:]]; continue
        if A.startswith('%'):
            b, off = gmem(C); assert b == 'rsp'; slots[off] = R[A[1:]]; continue
        if '%rip' in A: R[C[1:]] = ('ZEROP', 0); continue
        b, off = gmem(A)
        if b == 'rbp': R[C[1:]] = (None, args[off])
        elif b == 'rsp': R[C[1:]] = slots[off]
        elif b == 'IS': R[C[1:]] = (None, off // 8 * IS)
        elif b == 'OS': R[C[1:]] = (None, off // 8 * OS)
        elif b == 'ZEROP': R[C[1:]] = (None, 0)
        else: raise Exception(line)
        continue
    if mn == 'lea':
        A, C = o
        R[C[1:]] = gmem(A); continue
    if track_general(mn, o, R, inloop, num): continue
    if mn == 'vbroadcastss':
        A, C = o
        k = const(int(re.search(r'#\s*([0-9a-f]+)', line).group(1), 16), True)
        out.append('    y%s = %s;' % (C[4:], k)); (ext.pop(C[4:], None), snapd.pop(C[4:], None)); continue
    if mn in ('vmovups', 'vmovaps'):
        A, C = o
        if C.startswith('%ymm'):
            out.append('    y%s = %s;' % (C[4:], vsrc(A, line))); (ext.pop(C[4:], None), snapd.pop(C[4:], None)); continue
        if A.startswith('%xmm'): store4(0, A[4:], C, line); continue
        assert A.startswith('%ymm')
        b, off = gmem(C); assert b == 'rsp', line
        stack.add(off); out.append('    %s = y%s;' % (('s%d' % off).replace('-', 'm'), A[4:])); continue
    if mn == 'vextractf128':
        I, A, C = o
        assert I == '$0x1' and A.startswith('%ymm'), line
        if C.startswith('%xmm') and PAIR:
            ext[C[4:]] = snapshot(A[4:])
            continue
        if C.startswith('%xmm'):
            n = nx[0]; nx[0] += 1
            out.append('    const __m128 e%da = _mm512_extractf32x4_ps(y%s, 1), e%db = _mm512_extractf32x4_ps(y%s, 3);' % (n, A[4:], n, A[4:]))
            ext[C[4:]] = ('e%da' % n, 'e%db' % n)
            continue
        store4(1, A[4:], C, line); continue
    if mn == 'vmovq' and C_is_xmm(o):
        b, off = gmem(o[0]); assert b in ('ri', 'ii'), line
        gat[o[1][4:]] = [(b, off), None]; ext.pop(o[1][4:], None); snapd.pop(o[1][4:], None); continue
    if mn in ('vmovhps', 'vmovlps') and len(o) == 3:
        A, B, C = o
        b, off = gmem(A); assert b in ('ri', 'ii'), line
        g2 = list(gat[B[4:]])
        g2[1 if mn == 'vmovhps' else 0] = (b, off)
        gat[C[4:]] = g2; (ext.pop(C[4:], None), snapd.pop(C[4:], None)); continue
    if mn in ('vmovhps', 'vmovlps') and len(o) == 2:
        A, C = o
        assert A.startswith('%xmm'), line
        store2(1 if mn == 'vmovhps' else 0, A[4:], C, line); continue
    if mn == 'vinsertf128':
        I, B, A, C = o
        assert I == '$0x1', line
        run = gat[A[4:]] + gat[B[4:]]
        assert all(r[0] == run[0][0] and r[1] == run[0][1] + 4 * IVS * i for i, r in enumerate(run)), (run, line)
        out.append('    y%s = _mm512_loadu_ps(%s + %d);' % (C[4:], run[0][0], run[0][1] // 4))
        gat.pop(C[4:], None); ext.pop(C[4:], None); snapd.pop(C[4:], None); continue
    if mn == 'vshufps':
        I, A, B, C = o
        out.append('    y%s = _mm512_shuffle_ps(%s, %s, %s);' % (C[4:], vsrc(B, line), vsrc(A, line), I[1:]))
        (ext.pop(C[4:], None), snapd.pop(C[4:], None)); continue
    if mn in ('vaddps', 'vsubps', 'vmulps', 'vunpcklps', 'vunpckhps', 'vxorps'):
        A, B, C = o
        f = {'vaddps': 'add', 'vsubps': 'sub', 'vmulps': 'mul', 'vunpcklps': 'unpacklo', 'vunpckhps': 'unpackhi', 'vxorps': 'xor'}[mn]
        out.append('    y%s = _mm512_%s_ps(%s, %s);' % (C[4:], f, vsrc(B, line), vsrc(A, line)))
        (ext.pop(C[4:], None), snapd.pop(C[4:], None)); continue
    if mn == 'vpermilps':
        I, A, C = o
        out.append('    { const __m512 t = %s; y%s = _mm512_shuffle_ps(t, t, %s); }' % (vsrc(A, line), C[4:], I[1:]))
        (ext.pop(C[4:], None), snapd.pop(C[4:], None)); continue
    raise Exception(line)
print("// Sixteen-lane form of a codelet of FFTW 3.3.10 (libfftw3f; FFTW is (c) Matteo Frigo and the Massachusetts Institute of Technology, GPL-2.0-or-later): the same operations in FFTW's order.")
print('// Generated by tools/fft/lead16.py: %s, %d operations.' % (name, len(out)))
def dup(l, pre, shift):
    l = re.sub(r'\b(y\d+|sm?\d+)\b', lambda m: pre + m.group(1), l)
    if shift:
        l = re.sub(r'\b(ri|ii) \+ (\d+)\)', lambda m: '%s + %d)' % (m.group(1), int(m.group(2)) + shift), l)
        l = re.sub(r'\b(ri|ii)\)', lambda m: '%s + %d)' % (m.group(1), shift), l)
    return l
if FOLD:
    out = [l if isinstance(l, tuple) else re.sub(r'_mm512_loadu_ps\((ri|ii) \+ (\d+)\)', lambda m: 'OV_FOLD_%s(%s)' % ('RE' if m.group(1) == 'ri' else 'IM', m.group(2)), l) for l in out]
if WINDOW:
    out = [l if isinstance(l, tuple) else re.sub(r'_mm512_loadu_ps\(ri \+ (\d+)\)', lambda m: '_mm512_mul_ps(_mm512_loadu_ps(x + %s), _mm512_loadu_ps(w + %s))' % (m.group(1), m.group(1)), l) for l in out]
lines_out = []
for l in out:
    if isinstance(l, tuple):
        lines_out.append(l[1])
    elif PAIR:
        lines_out += [dup(l, 'a_', 0), dup(l, 'b_', INB)]
    else:
        lines_out.append(l)
body = '\n'.join(lines_out)
if FOLD:
    assert 'ri +' not in body and 'ii +' not in body
    print('template <bool kWindowed>')
    print('__attribute__((target("avx512f,avx512dq"))) void %s(const float* __restrict x, const float* __restrict w, float* __restrict ro, float* __restrict io)' % name)
elif WINDOW:
    assert 'ri' not in body and 'ii' not in body
    print('__attribute__((target("avx512f,avx512dq"))) void %s(const float* __restrict x, const float* __restrict w, float* __restrict ro, float* __restrict io)' % name)
elif split:
    print('__attribute__((target("avx512f,avx512dq"))) void %s(const float* ri, const float* ii, float* ro, float* io)' % name)
else:
    print('__attribute__((target("avx512f,avx512dq"))) void %s(const float* ri, const float* ii, float* ro, float* io)' % name)
print('{')
for (addr, b), (nm, v) in sorted(consts.items(), key=lambda kv: kv[1][0]):
    print('    const __m512 %s = _mm512_castsi512_ps(_mm512_setr_epi32(%s));' % (nm, ', '.join('%#x' % w for w in v * 4)))
if FOLD:
    assert V == T
    print('    {')
elif WINDOW:
    print('    for (int b = 0; b < %d; ++b, x += %d, w += %d, ro += %d, io += %d) {' % (V // T, T * IVS, T * IVS, T * OVS, T * OVS))
else:
    print('    for (int b = 0; b < %d; ++b, ri += %d, ro += %d, ii += %d, io += %d) {' % (V // T, T * IVS, T * OVS, T * IVS, T * OVS))
for pre in (('a_', 'b_') if PAIR else ('',)):
    print('    __m512 %s;' % ', '.join(pre + 'y%d' % i for i in range(16) if re.search(r'\b%sy%d\b' % (pre, i), body)))
    if stack: print('    __m512 %s;' % ', '.join(pre + ('s%d' % d).replace('-', 'm') for d in sorted(stack)))
print(body)
print('    }')
print('}')
