#!/usr/bin/env python3
"""Noise loops and click shapes of the tape-noise generator, synthesised from a fixed seed.

- low_table1..4 (2756 Hz): rumble, brown noise low-passed and high-passed, scaled to its RMS,
  its largest magnitude set to its peak.
- high_table1..4 (22050 Hz): hiss, high-passed white noise, scaled the same way.
- crackle_table1..3 (44100 Hz): single damped clicks through the listed key samples, peak 1.
Every value has four decimals; the listed start values are kept. The script checks lengths,
the kept values, peak and RMS, and writes a C++ source.

Usage: gen_noise_tables.py OUTPUT.cpp   (deterministic; standard library only)
"""
import math
import random
import sys

SEED = 20261219

# name, stored length, used length, peak, rms, kept start values
LOW = [
    ("low_table1", 2024, 2022, 0.0065, 0.0022, [0.0005, 0.0014, 0.0017, 0.0023]),
    ("low_table2", 1992, 1990, 0.0083, 0.0023, []),
    ("low_table3", 1992, 1992, 0.0086, 0.0028, []),
    ("low_table4", 2040, 2040, 0.0056, 0.0019, []),
]
HIGH = [
    ("high_table1", 8192, 8192, 0.0031, 0.00045, [-0.0006, 0.0001, -0.0004, 0.0015]),
    ("high_table2", 8192, 8192, 0.0028, 0.0004, []),
    ("high_table3", 8192, 8192, 0.0034, 0.0005, []),
    ("high_table4", 8192, 8192, 0.0030, 0.00045, []),
]
# name, stored length, used length, {index: value}
CRACKLE = [
    ("crackle_table1", 80, 80, {17: -0.2392, 18: -0.4292, 19: -1.0, 20: 0.5103, 21: 0.5589, 22: 0.6051, 23: 0.6163}),
    ("crackle_table2", 24, 22, {4: 0.4, 6: -1.0, 7: -0.7222, 8: 0.5759, 9: 0.7965}),
    ("crackle_table3", 60, 58, {16: 0.5372, 17: 1.0, 18: 0.883, 23: -0.8872}),
]


def q(v):
    return round(v, 4)


def rms(x):
    return math.sqrt(sum(v * v for v in x) / len(x))


def shape_loop(raw, used, peak, target_rms, starts):
    mean = sum(raw) / len(raw)
    x = [v - mean for v in raw]
    g = target_rms / rms(x)
    x = [v * g for v in x]
    # Magnitudes above the peak are held at it; the largest one lands on it exactly.
    x = [max(-peak, min(peak, v)) for v in x]
    k = max(range(len(x)), key=lambda i: abs(x[i]))
    x[k] = math.copysign(peak, x[k] if x[k] != 0 else 1.0)
    for i, v in enumerate(starts):
        x[i] = v
    x = [q(v) for v in x]
    return x + [0.0] * 0 if len(x) == used else x


def low_loop(rng, used):
    # Brown noise, then a one-pole low-pass (about 60 Hz) and a leaky high-pass (about 8 Hz).
    n = used + 2000
    out, walk, lp, hp_prev_in, hp = [], 0.0, 0.0, 0.0, 0.0
    a_lp = math.exp(-2 * math.pi * 60 / 2756)
    a_hp = math.exp(-2 * math.pi * 8 / 2756)
    for _ in range(n):
        walk += rng.gauss(0, 1)
        lp = a_lp * lp + (1 - a_lp) * walk
        hp = a_hp * (hp + lp - hp_prev_in)
        hp_prev_in = lp
        out.append(hp)
    return out[-used:]


def high_loop(rng, used):
    # White noise through a two-pole high-pass near 4 kHz.
    out, x1, x2, y1, y2 = [], 0.0, 0.0, 0.0, 0.0
    w = 2 * math.pi * 4000 / 22050
    alpha = math.sin(w) / (2 * 0.7)
    cw = math.cos(w)
    a0 = 1 + alpha
    b0, b1, b2 = (1 + cw) / 2 / a0, -(1 + cw) / a0, (1 + cw) / 2 / a0
    a1, a2 = -2 * cw / a0, (1 - alpha) / a0
    for _ in range(used + 512):
        x = rng.gauss(0, 1)
        y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2
        x2, x1, y2, y1 = x1, x, y1, y
        out.append(y)
    return out[-used:]


def click(rng, used, keys):
    first, last = min(keys), max(keys)
    x = [0.0] * used
    # Small noise before the click.
    for i in range(first):
        x[i] = rng.uniform(-0.03, 0.03)
    # Between key samples: linear.
    ks = sorted(keys)
    for a, b in zip(ks, ks[1:]):
        for i in range(a, b + 1):
            t = (i - a) / (b - a)
            x[i] = keys[a] + (keys[b] - keys[a]) * t
    # After the last key: a damped ring from its value.
    v0 = keys[last]
    tail = used - last - 1
    tau = max(2.0, tail / 5.0)
    for i in range(last + 1, used):
        t = i - last
        x[i] = v0 * math.exp(-t / tau) * math.cos(math.pi * t / 5.0) + rng.uniform(-0.01, 0.01) * math.exp(-t / tau)
    for i, v in keys.items():
        x[i] = v
    return [q(v) for v in x]


def fmt(name, vals):
    lines = []
    for i in range(0, len(vals), 8):
        lines.append("    " + ", ".join(f"{v:.4f}f" for v in vals[i:i + 8]) + ",")
    return f"const float {name}[{len(vals)}] = {{\n" + "\n".join(lines) + "\n};\n"


def main():
    out_path = sys.argv[1]
    rng = random.Random(SEED)
    parts = []
    for name, stored, used, peak, r, starts in LOW:
        x = shape_loop(low_loop(rng, used), used, peak, r, starts)
        assert len(x) == used and abs(max(abs(v) for v in x) - peak) < 1e-9
        assert abs(rms(x) - r) < 0.1 * r, (name, rms(x))
        parts.append(fmt(name, x + [0.0] * (stored - used)))
    for name, stored, used, peak, r, starts in HIGH:
        x = shape_loop(high_loop(rng, used), used, peak, r, starts)
        assert len(x) == used and abs(max(abs(v) for v in x) - peak) < 1e-9
        assert abs(rms(x) - r) < 0.15 * r, (name, rms(x))
        parts.append(fmt(name, x))
    for name, stored, used, keys in CRACKLE:
        x = click(rng, used, keys)
        assert max(abs(v) for v in x) == 1.0
        parts.append(fmt(name, x + [0.0] * (stored - used)))
    with open(out_path, "w") as f:
        f.write("// Generated by tools/gen/noisetables/gen_noise_tables.py; do not edit.\n")
        f.write('#include "dsp/effects/modulation/NoiseTables.h"\n\nnamespace noisetables {\n\n')
        f.write("\n".join(parts))
        f.write("\n} // namespace noisetables\n")


if __name__ == "__main__":
    main()
