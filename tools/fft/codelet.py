# What the sixteen-lane generators share: reading a codelet's instructions and constants off the
# object code of the FFTW library we link.
import re, subprocess
LIB = '/usr/lib/x86_64-linux-gnu/libfftw3f.so.3'

def read_lines(src, keep):
    """(address, mnemonic, operands, line) of each instruction of objdump output whose address keep() takes."""
    lines = []
    for l in open(src):
        m = re.match(r'\s*([0-9a-f]+):\s+(\S+)\s*(.*)$', l)
        if not m: continue
        a = int(m.group(1), 16)
        if keep(a):
            lines.append((a, m.group(2), m.group(3).split('#')[0].strip(), l))
    return lines

def split_ops(s):
    """Operands split at the commas outside parentheses."""
    out, d, cur = [], 0, ''
    for ch in s:
        if ch == '(': d += 1
        if ch == ')': d -= 1
        if ch == ',' and d == 0: out.append(cur); cur = ''
        else: cur += ch
    if cur: out.append(cur)
    return [o.strip() for o in out]

def words(addr, n):
    """n 32-bit words of the library from addr."""
    o = subprocess.run(['objdump', '-s', '--start-address=%#x' % addr, '--stop-address=%#x' % (addr + 4 * n), LIB], capture_output=True, text=True).stdout
    w = []
    for l in o.splitlines():
        p = l.split()
        if len(p) > 1 and re.match(r'^[0-9a-f]+$', p[0]) and len(p[0]) >= 5:
            w += [x for x in p[1:5] if re.match(r'^[0-9a-f]{8}$', x)]
    return [int(x[6:8] + x[4:6] + x[2:4] + x[0:2], 16) for x in w[:n]]

# Constants the codelet loads, by (address, broadcast): name and the four words of a 128-bit half.
consts = {}
def const(addr, bcast):
    key = (addr, bcast)
    if key not in consts:
        v = words(addr, 1 if bcast else 8)
        if bcast: v = v * 8
        assert v[:4] == v[4:], (hex(addr), v)
        consts[key] = ('k%d' % len(consts), v[:4])
    return consts[key][0]

def track_general(mn, o, R, inloop, num):
    """Follows the general registers R through the set-up's integer steps (num: a register's plain
    value); True where mn was one of them, or one of the loop's own steps."""
    if mn == 'shl':
        A, C = o; R[C[1:]] = (None, num(R[C[1:]]) << int(A[1:], 16)); return True
    if mn == 'imul':
        A, B, C = o; R[C[1:]] = (None, num(R[B[1:]]) * int(A[1:], 16)); return True
    if mn in ('dec', 'and') and not inloop:
        R[o[-1][1:]] = ('?', 0); return True
    if mn == 'jmp' and not inloop: return True
    if mn in ('add', 'sub') and not inloop:
        A, C = o
        v = (None, int(A[1:], 16)) if A.startswith('$') else R[A[1:]]
        c = R[C[1:]]
        if '?' in (v[0], c[0]):
            R[C[1:]] = ('?', 0); return True
        assert v[0] is None
        R[C[1:]] = (c[0], c[1] + v[1] if mn == 'add' else c[1] - v[1]); return True
    return mn in ('add', 'sub', 'cmp')  # the loop's own steps

def C_is_xmm(o):
    """Two operands, the second an xmm register and the first not a register: a memory load."""
    return len(o) == 2 and o[1].startswith('%xmm') and not o[0].startswith('%')
