#!/usr/bin/env python3
"""Writes the guitar-body responses of the acoustic models (our own design, not measured).

Each response is a seeded modal synthesis at 44100 Hz from the mode table of its body type
below: a direct part (the string's own attack through the bridge), the air resonance of the
box near 100 Hz, the top-plate modes between 200 and 600 Hz and a few higher plate and
bracing modes, each a decaying sine, plus a decaying noise tail softened by a one-pole
low-pass (the diffuse part of the box). The piezo types keep a strong direct part and weak
modes, so they sound flatter. Every response is scaled to unit energy over the taps the
models use, so a body choice changes the colour and not the level.

Two families of six responses of 453 taps (the imaging and the simulator models; the 448-tap
engines use the first 448), and one 2048-value response of which the acoustic amp uses the
first 1024 (the energy is normalised over those).

Run from the repository root:  python3 tools/gen/acousticbody/gen_acousticbody.py
Check the generated files:     python3 tools/gen/acousticbody/gen_acousticbody.py --check
"""
import math
import os
import random
import sys
import tempfile

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))
OUT_DIR = os.path.join(ROOT, "src", "dsp", "effects", "amps_classic")
STEM = "AcousticBodyTables"
FS = 44100.0
LABEL = "// Our own body response (tools/gen/acousticbody), synthesised, not measured from any guitar."

# A body: seed, direct part, modes as (Hz, decay ms, amplitude), noise tail (amplitude, decay ms,
# low-pass Hz).
def body(seed, direct, modes, tail):
    return {"seed": seed, "direct": direct, "modes": modes, "tail": tail}


DREADNOUGHT = body(11, 0.6, [(98, 38, 1.0), (196, 22, 0.7), (228, 18, 0.55), (390, 12, 0.45), (510, 9, 0.3),
                             (1150, 4, 0.15), (2400, 2, 0.08)], (0.25, 6, 5000))
ORCHESTRA = body(12, 0.7, [(108, 30, 0.8), (215, 20, 0.65), (270, 16, 0.55), (420, 11, 0.45), (580, 8, 0.3),
                           (1350, 4, 0.16), (2900, 2, 0.09)], (0.25, 5, 6000))
CONCERT = body(13, 0.8, [(118, 26, 0.6), (240, 18, 0.6), (310, 14, 0.5), (460, 10, 0.45), (600, 7, 0.35),
                         (1500, 4, 0.2), (3200, 2, 0.1)], (0.22, 5, 7000))
JUMBO = body(14, 0.5, [(92, 45, 1.2), (182, 26, 0.8), (215, 20, 0.6), (350, 13, 0.45), (470, 10, 0.3),
                       (1000, 5, 0.12), (2100, 2, 0.06)], (0.3, 7, 4500))
PIEZO = body(15, 2.0, [(105, 20, 0.25), (230, 12, 0.2), (420, 8, 0.15), (2200, 2, 0.1)], (0.08, 3, 9000))
BLUEGRASS = body(16, 0.7, [(102, 34, 0.9), (205, 20, 0.75), (250, 15, 0.6), (440, 11, 0.5), (560, 8, 0.4),
                           (1700, 3, 0.22), (3400, 2, 0.12)], (0.28, 5, 6500))
# The simulator family's voices: the same kinds of box, drawn with their own seeds and a few
# modes moved, so the two families do not share a response.
STANDARD = body(21, 0.8, [(110, 28, 0.7), (220, 19, 0.6), (290, 15, 0.5), (440, 10, 0.4), (570, 8, 0.3),
                          (1400, 4, 0.15), (3000, 2, 0.08)], (0.22, 5, 6500))
SIM_JUMBO = body(22, 0.5, [(90, 48, 1.2), (178, 27, 0.8), (212, 21, 0.6), (345, 13, 0.45), (460, 10, 0.3),
                           (980, 5, 0.12), (2000, 2, 0.06)], (0.3, 7, 4500))
ENHANCED = body(23, 0.6, [(100, 36, 1.0), (200, 22, 0.75), (240, 17, 0.6), (400, 12, 0.5), (590, 9, 0.45),
                          (1800, 4, 0.3), (3800, 3, 0.25)], (0.3, 6, 8000))
SIM_PIEZO = body(24, 2.2, [(100, 18, 0.2), (240, 10, 0.18), (450, 7, 0.12), (2500, 2, 0.1)], (0.06, 3, 10000))
SIM_DREADNOUGHT = body(25, 0.6, [(96, 40, 1.0), (192, 23, 0.7), (225, 18, 0.55), (385, 12, 0.45), (505, 9, 0.3),
                                 (1100, 4, 0.15), (2300, 2, 0.08)], (0.25, 6, 5000))
SIM_BLUEGRASS = body(26, 0.7, [(104, 33, 0.9), (208, 20, 0.75), (255, 15, 0.6), (445, 11, 0.5), (565, 8, 0.4),
                               (1750, 3, 0.22), (3500, 2, 0.12)], (0.28, 5, 6500))
MARTIN = body(31, 0.5, [(97, 60, 1.0), (194, 35, 0.7), (226, 28, 0.55), (380, 18, 0.45), (505, 14, 0.35),
                        (760, 9, 0.2), (1200, 6, 0.15), (2500, 3, 0.08)], (0.25, 10, 5000))

# (name, body, length, taps normalised)
TABLES = [
    ("acousticTypeDreadnough", DREADNOUGHT, 453, 453),
    ("acousticTypeOrchestra", ORCHESTRA, 453, 453),
    ("acousticTypeConcert", CONCERT, 453, 453),
    ("acousticTypeJumbo", JUMBO, 453, 453),
    ("acousticTypeNylon", PIEZO, 453, 453),
    ("acousticTypeBluegrass", BLUEGRASS, 453, 453),
    ("guitarTypeStandard", STANDARD, 453, 453),
    ("guitarTypeJumbo", SIM_JUMBO, 453, 453),
    ("guitarTypeEnhanced", ENHANCED, 453, 453),
    ("guitarTypePeizo", SIM_PIEZO, 453, 453),
    ("guitarTypeDreadnought", SIM_DREADNOUGHT, 453, 453),
    ("guitarTypeBluegrass", SIM_BLUEGRASS, 453, 453),
    ("acMartinD18", MARTIN, 2048, 1024),
]


def synthesise(b, length, used):
    rng = random.Random(b["seed"])
    h = [0.0] * length
    h[0] = b["direct"]
    for f, ms, amp in b["modes"]:
        tau = ms * 1e-3 * FS
        phase = rng.uniform(0.0, 2.0 * math.pi)
        w = 2.0 * math.pi * f / FS
        for n in range(length):
            h[n] += amp * math.exp(-n / tau) * math.sin(w * n + phase) * 0.1
    amp, ms, lp = b["tail"]
    tau = ms * 1e-3 * FS
    a = math.exp(-2.0 * math.pi * lp / FS)
    y = 0.0
    for n in range(length):
        y = (1.0 - a) * (rng.random() * 2.0 - 1.0) + a * y
        h[n] += amp * math.exp(-n / tau) * y
    energy = sum(v * v for v in h[:used])
    g = 1.0 / math.sqrt(energy)
    return [v * g for v in h]


def fmt(x):
    s = "%.9g" % x
    if "e" not in s and "." not in s:
        s += ".0"
    return s + "f"


def generate(out_dir):
    hdr = ["#pragma once", "",
           "// Guitar-body responses of the acoustic models (generated by tools/gen/acousticbody; do not edit).",
           "// Tap 0 first, 44100 Hz, unit energy over the taps the models use.",
           "namespace AcousticBodyTables {",
           "inline constexpr int kBodyTaps = 453;",
           "inline constexpr int kMartinLength = 2048;",
           "inline constexpr int kMartinTaps = 1024;"]
    src = ["// Generated by tools/gen/acousticbody/gen_acousticbody.py; do not edit.",
           '#include "dsp/effects/amps_classic/%s.h"' % STEM, "", "namespace AcousticBodyTables {"]
    for name, b, length, used in TABLES:
        size = "kBodyTaps" if length == 453 else "kMartinLength"
        hdr.append("extern const float %s[%s];" % (name, size))
        h = synthesise(b, length, used)
        src.append(LABEL)
        src.append("const float %s[%s] = {" % (name, size))
        for i in range(0, length, 6):
            src.append("    " + ", ".join(fmt(v) for v in h[i:i + 6]) + ",")
        src.append("};")
    hdr += ["} // namespace AcousticBodyTables", ""]
    src += ["} // namespace AcousticBodyTables", ""]
    os.makedirs(out_dir, exist_ok=True)
    for ext, lines in ((".h", hdr), (".cpp", src)):
        with open(os.path.join(out_dir, STEM + ext), "w", encoding="utf-8", newline="\n") as f:
            f.write("\n".join(lines))


def check():
    with tempfile.TemporaryDirectory() as tmp:
        generate(tmp)
        stale = []
        for ext in (".h", ".cpp"):
            with open(os.path.join(tmp, STEM + ext), encoding="utf-8") as f:
                fresh = f.read()
            path = os.path.join(OUT_DIR, STEM + ext)
            try:
                with open(path, encoding="utf-8") as f:
                    same = f.read() == fresh
            except OSError:
                same = False
            if not same:
                stale.append(path)
    for p in stale:
        print("out of date: %s (run tools/gen/acousticbody/gen_acousticbody.py)" % p)
    return 1 if stale else 0


if __name__ == "__main__":
    if sys.argv[1:] == ["--check"]:
        sys.exit(check())
    generate(sys.argv[1] if len(sys.argv) > 1 else OUT_DIR)
