# Writes the sixteen-lane form of an eight-lane split twiddle step of the FFTW library we link,
# read off its object code one instruction at a time: every lane keeps the step's operations and
# their order, so the results keep their bits (SplitRealFft checks that at set-up).
#   objdump -d --no-show-raw-insn LIB > step.s
#   python3 split-step16.py step.s LOOP_START LOOP_END NAME [interleaved [PRELOAD...]] > X.inc
# LOOP_START..LOOP_END: the loop body's addresses (hex), without its closing compare. Interleaved
# steps (complex pairs in a register) also take lane selections within pairs and sign flips;
# PRELOAD: addresses of constant loads ahead of the loop.
import re, sys, subprocess
from codelet import LIB, read_lines, split_ops
src, lo, hi, name = sys.argv[1], int(sys.argv[2], 16), int(sys.argv[3], 16), sys.argv[4]
# Register roles: split steps (ri, ii, twiddles, strides) or interleaved ones (x, strides, twiddles).
split = len(sys.argv) < 6 or sys.argv[5] == 'split'
if split:
    DATA, WREG, SREG = {'%rdi': 'ri', '%rsi': 'ii'}, '%rdx', '%rax'
else:
    DATA, WREG, SREG = {'%rax': 'x'}, '%rcx', '%rdx'
pre = [int(a, 16) for a in sys.argv[6:]]
lines = read_lines(src, lambda a: lo <= a < hi or a in pre)
consts = {}
def const(addr):
    if addr not in consts:
        o = subprocess.run(['objdump', '-s', '--start-address=%#x' % addr, '--stop-address=%#x' % (addr + 32), LIB], capture_output=True, text=True).stdout
        words = []
        for l in o.splitlines():
            m = re.match(r'\s*[0-9a-f]+ ((?:[0-9a-f]{8} ?){1,4})', l)
            if m and len(l.split()) > 1 and re.match(r'^[0-9a-f]+$', l.split()[0]): words += m.group(1).split()
        words = words[:8]
        assert words[:4] == words[4:], (hex(addr), words)
        v = [int(w[6:8] + w[4:6] + w[2:4] + w[0:2], 16) for w in words[:4]]
        consts[addr] = 'k%d' % len(consts)
        consts[consts[addr]] = v
    return consts[addr]
g = {}        # gpr -> ('idx', j) rs[j] elements | ('bytes', j) | ('ptr', base, j)
wdelta = 0
wvec = set()
stack = set()
out = []
def mem(op, line):
    m = re.match(r'(-?0x[0-9a-f]+|-?\d+)?\((%\w+)?(?:,(%\w+),(\d))?\)$', op)
    assert m, (op, line)
    disp = int(m.group(1), 0) if m.group(1) else 0
    base, idx, sc = m.group(2), m.group(3), m.group(4)
    if base == '%rip':
        a = int(re.search(r'#\s*([0-9a-f]+)', line).group(1), 16)
        return ('const', const(a))
    if base == '%rsp':
        assert idx is None
        stack.add(disp); return ('var', ('s%d' % disp).replace('-', 'm'))
    if base == WREG:
        off = disp + wdelta; assert idx is None and off % 32 == 0 and 0 <= off < 256, (off, line)
        wvec.add(off // 32)
        return ('ptr', 'W + %d' % (off // 32 * 16))
    if base in DATA:
        arr = DATA[base]
        assert disp == 0, line
        if idx is None: return ('ptr', arr)
        k = g[idx[1:]]
        if sc == '1': assert k[0] == 'bytes', line
        elif sc == '4': assert k[0] == 'idx', line
        else: raise Exception(line)
        return ('ptr', '%s + %d * rs' % (arr, k[1]))
    if idx is None and base[1:] in g and g[base[1:]][0] == 'ptr':
        assert disp == 0
        return ('ptr', '%s + %d * rs' % (g[base[1:]][1], g[base[1:]][2]))
    raise Exception(line)
def val(op, line):
    if op.startswith('%ymm'): return 'y' + op[4:]
    k = mem(op, line)
    if k[0] == 'ptr': return '_mm512_loadu_ps(%s)' % k[1]
    return k[1]
held, held_all = {}, []
for a, mn, ops, line in lines:
    o = split_ops(ops)
    if mn in ('vaddps', 'vsubps', 'vmulps'):
        A, B, C = o
        f = {'vaddps': 'add', 'vsubps': 'sub', 'vmulps': 'mul'}[mn]
        out.append('    y%s = _mm512_%s_ps(%s, %s);' % (C[4:], f, val(B, line), val(A, line)))
    elif mn in ('vmovups', 'vmovaps'):
        A, C = o
        if C.startswith('%ymm'):
            out.append('    y%s = %s;' % (C[4:], val(A, line)))
        else:
            assert A.startswith('%ymm')
            k = mem(C, line)
            if k[0] == 'ptr' and split:
                # Each row's two halves go out together through put(ri row, its value, ii row,
                # its value), the first kept until the second is made.
                base, row = k[1][:2], k[1][2:]
                if base == 'ri':
                    assert row not in held, line
                    held[row] = 'p%d' % len(held_all); held_all.append(row)
                    out.append('    const __m512 %s = y%s;' % (held[row], A[4:]))
                else:
                    assert base == 'ii' and row in held, line
                    out.append('    put(ri%s, %s, ii%s, y%s);' % (row, held.pop(row), row, A[4:]))
            elif k[0] == 'ptr': out.append('    _mm512_storeu_ps(%s, y%s);' % (k[1], A[4:]))
            else: out.append('    %s = y%s;' % (k[1], A[4:]))
    elif mn == 'mov':
        A, C = o
        m = re.match(r'(0x[0-9a-f]+|)\(' + SREG + r'\)$', A)
        assert m, line
        off = int(m.group(1), 16) if m.group(1) else 0
        assert off % 8 == 0
        g[C[1:]] = ('idx', off // 8)
    elif mn == 'shl':
        A, C = o
        assert A == '$0x2' and g[C[1:]][0] == 'idx', line
        g[C[1:]] = ('bytes', g[C[1:]][1])
    elif mn == 'lea':
        A, C = o
        m = re.match(r'0x0\(,(%\w+),4\)$', A)
        if m:
            k = g[m.group(1)[1:]]; assert k[0] == 'idx'; g[C[1:]] = ('bytes', k[1]); continue
        m = re.match(r'\((%\w+),(%\w+),([14])\)$', A)
        assert m and m.group(1) in DATA, line
        k = g[m.group(2)[1:]]; assert k[0] == ('bytes' if m.group(3) == '1' else 'idx'), line
        g[C[1:]] = ('ptr', DATA[m.group(1)], k[1])
    elif mn == 'add':
        A, C = o
        if C == WREG: wdelta += int(A[1:], 16)
        elif A.startswith('$') and C == '%r8': pass
        elif not A.startswith('$'): pass  # the loop's pointer steps: the caller's
        else: raise Exception(line)
    elif mn == 'sub':
        A, C = o
        assert C == WREG, line
        wdelta -= int(A[1:], 16) if int(A[1:], 16) < 2**63 else int(A[1:], 16) - 2**64
    elif mn == 'vpermilps':
        I, A, C = o
        # Both sources the same: vpermilps's selection within each 128-bit lane.
        out.append('    { const __m512 t = %s; y%s = _mm512_shuffle_ps(t, t, %s); }' % (val(A, line), C[4:], I[1:]))
    elif mn == 'vxorps':
        A, B, C = o
        out.append('    y%s = _mm512_xor_ps(%s, %s);' % (C[4:], val(B, line), val(A, line)))
    elif mn in ('cmp', 'jg', 'xchg', 'nop', 'data16'): pass
    else: raise Exception(line)
print("// Sixteen-lane form of a codelet of FFTW 3.3.10 (libfftw3f; FFTW is (c) Matteo Frigo and the Massachusetts Institute of Technology, GPL-2.0-or-later): the same operations in FFTW's order.")
print('// Generated by tools/fft/split-step16.py: %s, %d operations a block of sixteen.' % (name, len(out)))
wstep = (max(wvec) + 1) * 16
if split:
    assert not held, held
    print('template <class Put>')
    print('__attribute__((target("avx512f,avx512dq"), always_inline)) inline void %s(float* ri, float* ii, const float* W, long rs, int blocks, Put put)' % name)
else:
    print('__attribute__((target("avx512f,avx512dq"))) void %s(float* x, const float* W, long rs, int blocks)' % name)
print('{')
for c in sorted(k for k in consts if isinstance(k, str)):
    v = consts[c]
    print('    const __m512 %s = _mm512_castsi512_ps(_mm512_setr_epi32(%s));' % (c, ', '.join('%#x' % w for w in v * 4)))
if split:
    print('    for (int b = 0; b < blocks; ++b, ri += 16, ii += 16, W += %d) {' % wstep)
else:
    print('    for (int b = 0; b < blocks; ++b, x += 16, W += %d) {' % wstep)
print('    __m512 %s;' % ', '.join('y%d' % i for i in range(16)))
if stack: print('    __m512 %s;' % ', '.join(('s%d' % d).replace('-', 'm') for d in sorted(stack)))
print('\n'.join(out))
print('    }')
print('}')
