#!/usr/bin/env python3
"""Renders every effect id of one family through fxprobe into files, and compares two such runs
bit for bit, so a change to a family's plumbing can be shown to leave its sound alone.

    render-family.py render --family routing --out /tmp/before [--probe build/tools/probe/fxprobe] [--ids A,B] [--block 16]
    render-family.py compare /tmp/before /tmp/after [--tol 1e-6]

With --tol, a render that differs still passes when the rms of the difference is at most TOL
times the rms of the earlier render (float WAVs only), for changes that reorder arithmetic.

With --digest only a SHA-256 of each render is kept (compare both runs made the same way).

With --move N the effect renders from its defaults while one knob moves every N blocks, knob after
knob (fxprobe's --move), so the paths that follow a moving knob are compared too; --channels picks
mono or stereo.

Each id is rendered at its defaults and at three settings taken from its own value lists (every
continuous knob at 20 %, 50 % and 80 % of its range, every switch at its second, middle and last
listed value), at 44100 and 96000 Hz, from deterministic noise. The `info` table is kept too.
"""
import argparse, array, filecmp, hashlib, math, os, re, struct, subprocess, sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def family_ids(family):
    folder = os.path.join(ROOT, "src", "dsp", "effects", family)
    classes = set()
    for name in os.listdir(folder):
        if name.endswith(".cpp"):
            with open(os.path.join(folder, name)) as f:
                classes.update(re.findall(r"OV_REGISTER_FX\((\w+)\)", f.read()))
    with open(os.path.join(ROOT, "src", "dsp", "framework", "FxIdTable.cpp")) as f:
        rows = re.findall(r'\{"([^"]+)",\s*"(\w+)"', f.read())
    return sorted(i for i, c in rows if c in classes)


def params(probe, fxid):
    out = subprocess.run([probe, "info", "--id", fxid], capture_output=True, text=True, check=True).stdout
    rows = []
    for line in out.splitlines()[2:]:
        m = re.search(r"(switch \{([^}]*)\}|continuous (\S+)\.\.(\S+))", line)
        if not m:
            continue
        if m.group(2) is not None:
            rows.append(("switch", [v.strip() for v in m.group(2).split(",")]))
        else:
            rows.append(("range", (float(m.group(3)), float(m.group(4)))))
    return out, rows


def settings(rows):
    yield "default", []
    for name, frac, pick in (("low", 0.2, lambda v: v[min(1, len(v) - 1)]), ("mid", 0.5, lambda v: v[len(v) // 2]),
                             ("high", 0.8, lambda v: v[-1])):
        sets = []
        for i, (kind, vals) in enumerate(rows):
            value = pick(vals) if kind == "switch" else "%.6g" % (vals[0] + frac * (vals[1] - vals[0]))
            sets += ["--set", "%d=%s" % (i, value)]
        yield name, sets


def render(args):
    os.makedirs(args.out, exist_ok=True)
    ids = family_ids(args.family)
    if args.ids:
        ids = [i for i in ids if i in args.ids.split(",")]
    for fxid in ids:
        info, rows = params(args.probe, fxid)
        safe = re.sub(r"[^A-Za-z0-9_.-]", "_", fxid)
        with open(os.path.join(args.out, safe + ".info.txt"), "w") as f:
            f.write(info)
        runs = settings(rows) if not args.move else [("move%d.ch%d" % (args.move, args.channels),
                                                       ["--move", str(args.move)])]
        for name, sets in runs:
            for rate in (44100, 96000):
                path = os.path.join(args.out, "%s.%s.%d.wav" % (safe, name, rate))
                cmd = [args.probe, "render", "--id", fxid, "--rate", str(rate), "--noise", "--seconds", "0.5",
                       "--level", "-12", "--block", str(args.block), "--channels", str(args.channels),
                       "--out", path] + sets
                r = subprocess.run(cmd, capture_output=True, text=True)
                if r.returncode not in (0, 3):
                    sys.exit("%s failed: %s" % (" ".join(cmd), r.stderr))
                if args.digest and os.path.exists(path):
                    # Keeps a digest in place of the render, so a whole family fits on a full disk.
                    with open(path, "rb") as f:
                        digest = hashlib.sha256(f.read()).hexdigest()
                    os.remove(path)
                    with open(path + ".sha256", "w") as f:
                        f.write(digest + "\n")
    print("%d ids of %s rendered into %s" % (len(ids), args.family, args.out))


def float_samples(path):
    """The samples of a 32-bit float WAV as an array, or None for any other file."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 12 or data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        return None
    pos, fmt = 12, None
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if tag == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
        elif tag == b"data":
            if not fmt or fmt[0] not in (3, 0xFFFE) or fmt[5] != 32:
                return None
            a = array.array("f")
            a.frombytes(body[:len(body) // 4 * 4])
            if sys.byteorder != "little":
                a.byteswap()
            return a
        pos += 8 + size + (size & 1)
    return None


def relative_rms(pa, pb):
    a, b = float_samples(pa), float_samples(pb)
    if a is None or b is None or len(a) != len(b):
        return None
    ref = sum(x * x for x in a)
    err = sum((x - y) * (x - y) for x, y in zip(a, b))
    if ref == 0.0:
        return 0.0 if err == 0.0 else math.inf
    return math.sqrt(err / ref)


def compare(args):
    names = sorted(set(os.listdir(args.a)) | set(os.listdir(args.b)))
    differ = [n for n in names
              if not (os.path.exists(os.path.join(args.a, n)) and os.path.exists(os.path.join(args.b, n))
                      and filecmp.cmp(os.path.join(args.a, n), os.path.join(args.b, n), shallow=False))]
    failed = 0
    worst = 0.0
    for n in differ:
        rel = None
        if args.tol is not None and os.path.exists(os.path.join(args.a, n)) and os.path.exists(os.path.join(args.b, n)):
            rel = relative_rms(os.path.join(args.a, n), os.path.join(args.b, n))
        if rel is not None and rel <= args.tol:
            worst = max(worst, rel)
            print("within %.3g: %s" % (rel, n))
        else:
            failed += 1
            print("differs:", n if rel is None else "%s (relative rms %.3g)" % (n, rel))
    print("%d of %d files identical" % (len(names) - len(differ), len(names)))
    if args.tol is not None:
        print("%d within tolerance (worst %.3g), %d differ" % (len(differ) - failed, worst, failed))
    return 1 if failed else 0


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = ap.add_subparsers(dest="cmd", required=True)
    r = sub.add_parser("render")
    r.add_argument("--family", required=True)
    r.add_argument("--out", required=True)
    r.add_argument("--ids", help="only these ids of the family (comma-separated)")
    r.add_argument("--digest", action="store_true", help="keep a SHA-256 of each render instead of the file")
    r.add_argument("--block", type=int, default=128, help="block size the effect is fed in (1 to 4096)")
    r.add_argument("--move", type=int, default=0, help="move one knob every N blocks (from the defaults)")
    r.add_argument("--channels", type=int, default=2, choices=(1, 2))
    r.add_argument("--probe", default=os.path.join(ROOT, "build", "tools", "probe", "fxprobe"))
    c = sub.add_parser("compare")
    c.add_argument("a")
    c.add_argument("b")
    c.add_argument("--tol", type=float, help="accept float renders within this relative rms")
    args = ap.parse_args()
    if args.cmd == "render":
        render(args)
        return 0
    return compare(args)


if __name__ == "__main__":
    sys.exit(main())
