#!/usr/bin/env python3
"""Guitar response tables of the guitar-modelling blocks, and the input detector's anti-alias FIR.

Writes into OUTPUT_DIR (src/dsp/data/guitar):
  guitar_resp.bin   little-endian float32 curves, 2048 values each (analyser bins k*44100/4096 Hz)
  GuitarTables.cpp  the three target tables, texts, enhance sets, default-curve channels
  GuitarAntiAlias.cpp  512-tap low-pass for the detector's decimation to 5512.5 Hz
  README.md         provenance of the data

Every curve is SYNTHETIC: a parametric model, not a measurement of the named instrument.
Model, per curve:  |C(f)| = S(f) * P(f) * B(f) * 10^(K(f)/20)
  S  plucked-string envelope: 2nd-order high-pass at the lowest fundamental f0 (82 Hz guitar,
     41 Hz bass) times a first-order roll-off 1/sqrt(1+(f/fr)^2)
  P  pickup resonance, 2nd-order low-pass |1/(1-(f/fc)^2 + j f/(fc Q))|:
     single coil fc 3-5 kHz Q 1.5-3, humbucker fc 2-3 kHz Q 1-2; the neck sits lower than the
     bridge; pickup kind 0 (no pickup at the position) is the mean of neck and bridge
  B  acoustic body: resonances near 100 and 200 Hz (acoustic targets only)
  K  level fit in dB, piecewise linear over log f between the five anchor bins, chosen so that
     the reference curve passes through its anchors; targets share the fit of `SuhrStrat_Neck`,
     default curves that of `kDefaultFreqResponse_SType_NeckSingle`.
Usage: gen_guitarresp.py OUTPUT_DIR   (deterministic; standard library only)
"""
import math
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from firdesign import kaiser_sinc, minimum_phase, response_db  # noqa: E402

BINS = 2048
BIN_HZ = 44100.0 / 4096.0
ANCHOR_BINS = [16, 64, 128, 280, 745]
TARGET_ANCHORS = [124.64, 64.95, 42.78, 15.17, 1.68]
DEFAULT_ANCHORS = [25.36, 13.55, 9.79, 7.53, 0.43]
LABEL = "synthetic: modelled, not a measurement of the named instrument"

# index, text, stem, kind (0 electric, 1 acoustic, 2 bass), wet gains n/m/b, pickup kinds n/m/b,
# levels (set1, set2) n/m/b
TARGETS = [
    (0, "Suhr Strat", "SuhrStrat", 0, (1, 1, 1), (1, 1, 1), ((-10.22, -8.89), (-10.22, -8), (-8.45, -8))),
    (1, "Suhr JM Pro", "SuhrJMPro", 0, (1, 1, 1), (2, 0, 2), ((-3.11, -5.34), (-2.67, -5.34), (-2.67, -7.11))),
    (2, "QV 57'", "QV57", 0, (1, 1, 1), (2, 0, 2), ((-5.34, -7.56), (-6.67, -7.56), (-4, -7.56))),
    (3, "StarPlayerTV", "DuesenbergStarplayerTV", 0, (3.16,) * 3, (1, 0, 2), ((-4.53, -6.13), (-7.73, -6.4), (-8.27, -7.47))),
    (4, "ESP eclipse", "ESPeclipse", 0, (3.16,) * 3, (2, 0, 2), ((-5.87, -4.8), (-6.4, -5.33), (-5.87, -4.53))),
    (5, "ESP horizon", "ESPhorizon", 0, (3.16,) * 3, (2, 0, 2), ((-4.8, -5.33), (-4.8, -6.13), (-3.73, -4.8))),
    (6, "Strat Dalveck", "FenderStratQuorinDalveck", 0, (3.16,) * 3, (1, 1, 1), ((-4.27, -4.8), (-4.27, -4.8), (-4, -2.67))),
    (7, "Strat Rosewood", "FenderStratRosewood", 0, (3.16,) * 3, (1, 1, 1), ((-3.73, -2.93), (-2.93, -2.93), (-2.67, -1.87))),
    (8, "Strat Sunburst", "FenderStratSunburst", 0, (3.16,) * 3, (1, 1, 1), ((-5.34, -1.33), (-5.34, -2.22), (-4.44, -0.89))),
    (9, "Tele 52", "FenderTele52cs", 0, (3.16,) * 3, (1, 0, 1), ((-5.34, -0.89), (-5.34, -0.89), (-5.34, -0.89))),
    (10, "ES335 1963", "GibsonES335_1963", 0, (3.16,) * 3, (2, 0, 2), ((-3.73, -7.47), (-8, -7.47), (-6.67, -7.47))),
    (11, "ES335 CS", "GibsonES335cs", 0, (3.16,) * 3, (2, 0, 2), ((-2.67, -5.78), (-2.22, -5.78), (-3.56, -2.22))),
    (12, "Gretsch G6122", "GretschG6122BronoFennick", 0, (3.16,) * 3, (1, 0, 1), ((-5.78, -10.22), (-6.67, -10.67), (-7.56, -7.11))),
    (13, "Jackson KX", "JacksonKX", 0, (3.16,) * 3, (2, 0, 2), ((-2.67, -6.22), (-2.67, -6.22), (-2.67, -6.22))),
    (14, "Twave", "MagnetoTwave", 0, (3.16,) * 3, (2, 0, 2), ((-6.67, -10.22), (-4.89, -10.22), (-3.56, -8.09))),
    (15, "Jazzmaster", "MomoseJazzmaster", 0, (3.16,) * 3, (1, 0, 1), ((-6.93, -9.07), (-8, -6.93), (-6.93, -6.93))),
    (16, "Musicman", "MusicmanQD6", 0, (3.16,) * 3, (2, 0, 2), ((-8.27, -7.2), (-7.47, -6.4), (-8.8, -5.6))),
    (17, "PRS24 CS", "PRS24cs", 0, (3.16,) * 3, (2, 0, 2), ((-8.53, -8.27), (-8.8, -8.27), (-8.8, -6.93))),
    (18, "PRS22 CS", "PRS22cs", 0, (3.16,) * 3, (2, 0, 2), ((-0.05, -0.76), (0.5, -1.25), (-1.25, 0.7))),
    (19, "Strat Vrox2", "FenderStratVrox2E840082", 0, (3.16,) * 3, (1, 1, 1), ((0, -2.2), (0, -1), (0.9, -0.8))),
    (20, "Monterey Pop Strat", "MontereyPopStrat", 0, (3.16,) * 3, (1, 1, 1), ((-12.4, -10.7), (-15.5, -11), (-12.56, -10.36))),
    (21, "Zabo Quellan Signature Strat", "FenderZaboStrat", 0, (1, 3.16, 1), (1, 1, 1), ((-19.7, -14.4), (-20.6, -14.12), (-16.7, -14.84))),
    (22, "Dingwall Combution Bass", "DingWall_Bass", 2, (3.16,) * 3, (1, 1, 1), ((0, 0),) * 3),
    (23, "Fender Precision Bass", "PBass", 2, (3.16,) * 3, (1, 1, 1), ((0, 0),) * 3),
    (24, "D type Acoustic Guitar", "Acoustic_Dtype", 1, (3.16,) * 3, (1, 1, 1), ((0, 0),) * 3),
    (25, "OM type Acoustic Guitar", "Acoustic_OMtype", 1, (3.16,) * 3, (1, 1, 1), ((0, 0),) * 3),
]

# Enhance gains given for a few rows (peak 1760, high shelf 4000, peak 880, peak 440, low shelf
# 220; set 1 then set 2); every other row's gains are 0 dB.
ENHANCE_GAINS = {
    (0, 0): ((2.22, 0.74, -2.67, 1.78, 4.44), (1.33, 1.48, -0.89, -1.78, 0.89)),
    (6, 0): ((1.07, 6.22, 2.31, 2.4, 3.73), (-1.07, 7.11, 2.04, 3.47, 2.93)),
    (22, 0): ((19.2, 14.6, 2.4, -10, 7), (24.2, 14.6, 2.4, -10, 7)),
    (22, 2): ((19.2, 14.6, 2.4, -10, 7), (14.2, 7.5, 2.4, -13.7, 11.2)),
}
ENHANCE_SHAPE = ((1760.0, 0.7), (4000.0, 8.0), (880.0, 0.7), (440.0, 0.7), (220.0, 4.0))

# Default families: name, pickup (1 single, 2 humbucker)
FAMILIES = [("SType", 1), ("HSHType", 2), ("TType", 1), ("TType", 2), ("VType", 1), ("JMType", 2),
            ("QVType", 2), ("SGType", 2), ("HHHType", 1), ("35Type", 2), ("HHType", 2),
            ("HSHType", 1), ("VType", 2)]
# channel sets per guitar type t: (single family, humbucker family)
TYPE_SETS = [(("SType", 1), ("HSHType", 2)), (("TType", 1), ("TType", 2)), (("VType", 1), ("JMType", 2)),
             (("VType", 1), ("QVType", 2)), (("VType", 1), ("SGType", 2)), (("HHHType", 1), ("35Type", 2)),
             (("VType", 1), ("HHType", 2)), (("HHHType", 1), ("HSHType", 2)), (("HSHType", 1), ("HSHType", 2)),
             (("HSHType", 1), ("HSHType", 2)), (("VType", 1), ("VType", 2)), (("VType", 1), ("VType", 2))]
POS = ("Neck", "Mid", "Bridge")


def spread(seed, lo, hi):
    """A fixed value in [lo, hi] from a seed (deterministic, no random module)."""
    frac = ((seed * 2654435761) % 1000003) / 1000003.0
    return lo + (hi - lo) * frac


def pickup_params(kind, pos, seed):
    """(fc, Q) of a pickup; pos 0 neck (darker) .. 2 bridge."""
    if kind == 2:
        lo, hi, qlo, qhi = 2000.0, 3000.0, 1.0, 2.0
    else:
        lo, hi, qlo, qhi = 3000.0, 5000.0, 1.5, 3.0
    span = (hi - lo) / 3.0
    fc = lo + span * pos + spread(seed, 0.0, span)
    q = spread(seed + 17, qlo, qhi)
    return fc, q


def model(f, f0, fr, fc, q, body):
    if f <= 0.0:
        return 0.0
    r = f / f0
    s = (r * r) / math.sqrt((1.0 - r * r) ** 2 + (r * math.sqrt(2.0)) ** 2)
    s /= math.sqrt(1.0 + (f / fr) ** 2)
    u = f / fc
    p = 1.0 / abs(complex(1.0 - u * u, u / q))
    b = 1.0
    for fb, qb, gb in body:
        v = f / fb
        peak = abs(complex(1.0 - v * v, v * gb / qb)) / abs(complex(1.0 - v * v, v / qb))
        b *= peak
    return s * p * b


def curve(row):
    f0, fr, fc, q, body = row
    return [model(k * BIN_HZ, f0, fr, fc, q, body) for k in range(BINS)]


def fit(ref, anchors):
    """dB correction, piecewise linear over log f through the anchor bins, flat outside."""
    res = [20.0 * math.log10(a) - 20.0 * math.log10(ref[b]) for a, b in zip(anchors, ANCHOR_BINS)]
    lk = [math.log(b) for b in ANCHOR_BINS]
    out = []
    for k in range(BINS):
        if k <= ANCHOR_BINS[0]:
            out.append(res[0])
        elif k >= ANCHOR_BINS[-1]:
            out.append(res[-1])
        else:
            x = math.log(k)
            i = 0
            while lk[i + 1] < x:
                i += 1
            t = (x - lk[i]) / (lk[i + 1] - lk[i])
            out.append(res[i] + t * (res[i + 1] - res[i]))
    return out


def lit(v):
    t = "%g" % v
    if "." not in t and "e" not in t:
        t += ".0"
    return t + "f"


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def apply(c, k):
    return [f32(v * 10.0 ** (d / 20.0)) for v, d in zip(c, k)]


def target_rows():
    """Parameter row (f0, fr, fc, Q, body) per target and position; None = mean of neck and bridge."""
    rows = {}
    for idx, _text, stem, kind, _g, pk, _lv in TARGETS:
        f0 = 41.0 if kind == 2 else 82.0
        fr = spread(idx * 31 + 5, 1500.0, 3000.0) if kind != 1 else spread(idx * 31 + 5, 4000.0, 7000.0)
        body = []
        if kind == 1:
            body = [(spread(idx + 3, 95.0, 110.0), 4.0, 3.0), (spread(idx + 9, 190.0, 215.0), 5.0, 2.0)]
        for p in range(3):
            k = pk[p]
            if k == 0:
                rows[(idx, p)] = None
                continue
            fc, q = pickup_params(k, p, idx * 3 + p + 101)
            rows[(idx, p)] = (f0, fr, fc, q, body)
    return rows


def family_rows():
    rows = {}
    for i, (name, kind) in enumerate(FAMILIES):
        fr = spread(i * 13 + 7, 1500.0, 3000.0)
        for p in range(3):
            fc, q = pickup_params(kind, p, i * 3 + p + 501)
            rows[(name, kind, p)] = (82.0, fr, fc, q, [])
    return rows


def anti_alias():
    """Minimum-phase Kaiser low-pass at 44100 Hz: flat within 0.05 dB to 2.5 kHz (0.1 dB at 2.6 kHz), about -9 dB at 2756 Hz,
    58 dB down from 3 kHz, DC gain 1."""
    rate, taps = 44100.0, 512
    lo, hi = 2500.0, 2900.0
    for _ in range(14):
        mid = 0.5 * (lo + hi)
        g = response_db(kaiser_sinc(rate, taps, 56.0, mid), 2756.0, rate)
        lo, hi = (mid, hi) if g < -9.0 else (lo, mid)
    h = minimum_phase(kaiser_sinc(rate, taps, 56.0, 0.5 * (lo + hi)), taps)
    for f in range(0, 2601, 50):
        assert abs(response_db(h, f, rate)) < (0.05 if f <= 2500 else 0.1), (f, response_db(h, f, rate))
    g = response_db(h, 2756.0, rate)
    assert -10.0 <= g <= -8.0, g
    f = 3000.0
    while f < rate / 2:
        assert response_db(h, f, rate) <= -58.0, (f, response_db(h, f, rate))
        f += 113.0
    return [f32(x) for x in h], g


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    curves = []          # list of (name, values)
    params_doc = []

    def add(name, values):
        curves.append((name, values))
        return len(curves) - 1

    # Default curves
    frows = family_rows()
    ref = curve(frows[("SType", 1, 0)])
    kdef = fit(ref, DEFAULT_ANCHORS)
    fam_index = {}
    for name, kind in FAMILIES:
        pk = "Single" if kind == 1 else "Humbucker"
        for p in range(3):
            row = frows[(name, kind, p)]
            cname = "kDefaultFreqResponse_%s_%s%s" % (name, POS[p], pk)
            fam_index[(name, kind, p)] = add(cname, apply(curve(row), kdef))
            params_doc.append("%s: f0 %.0f Hz, roll-off %.0f Hz, pickup %.0f Hz Q %.2f" % (cname, row[0], row[1], row[2], row[3]))
    # Target curves
    trows = target_rows()
    ktgt = fit(curve(trows[(0, 0)]), TARGET_ANCHORS)
    tgt_index = {}
    for idx, _t, stem, _k, _g, _pk, _lv in TARGETS:
        raw = {}
        for p in (0, 2, 1):
            row = trows[(idx, p)]
            if row is None:
                c = [0.5 * (a + b) for a, b in zip(raw[0], raw[2])]
                params_doc.append("%s_%s: mean of neck and bridge" % (stem, POS[p]))
            else:
                c = curve(row)
                body = "".join(", body %.0f Hz" % b[0] for b in row[4])
                params_doc.append("%s_%s: f0 %.0f Hz, roll-off %.0f Hz, pickup %.0f Hz Q %.2f%s" %
                                  (stem, POS[p], row[0], row[1], row[2], row[3], body))
            raw[p] = c
        for p in range(3):
            tgt_index[(idx, p)] = add("%s_%s" % (stem, POS[p]), apply(raw[p], ktgt))

    for _n, v in curves:
        assert all(math.isfinite(x) and x >= 0.0 for x in v)
    blob = b"".join(struct.pack("<%df" % BINS, *v) for _n, v in curves)
    with open(os.path.join(out, "guitar_resp.bin"), "wb") as f:
        f.write(blob)
    checksum = 0
    for i in range(0, len(blob), 4):
        checksum = (checksum * 31 + struct.unpack_from("<I", blob, i)[0]) & 0xFFFFFFFF

    L = ["// Generated by tools/gen/guitarresp/gen_guitarresp.py; do not edit.",
         "// " + LABEL + ".",
         '#include "dsp/data/guitar/GuitarData.h"', "",
         "// The curves, little-endian float32, assembled in from guitar_resp.bin.",
         'asm(".pushsection .rodata\\n"', '    ".balign 16\\n"', '    ".hidden ov_guitar_resp_blob\\n"',
         '    ".globl ov_guitar_resp_blob\\n"', '    "ov_guitar_resp_blob:\\n"',
         '    ".incbin \\"" OV_GUITAR_RESP_BLOB "\\"\\n"', '    ".popsection\\n");',
         'extern "C" const float ov_guitar_resp_blob[%d];' % (len(curves) * BINS), "",
         "namespace GuitarData {",
         "extern const unsigned kBlobChecksum = 0x%08xu;" % checksum,
         "extern const int kCurveCount = %d;" % len(curves),
         "namespace {", "constexpr const float* kBlob = ov_guitar_resp_blob;", ""]
    for p in range(3):
        for idx, _t, stem, _k, _g, _pk, _lv in TARGETS:
            gains = ENHANCE_GAINS.get((idx, p), ((0,) * 5, (0,) * 5))
            vals = []
            for s in range(2):
                for (fr, sh), g in zip(ENHANCE_SHAPE, gains[s]):
                    vals += [g, fr, sh]
            L.append("constexpr float %s_%s_Enhance_EQ[30] = {%s};" % (stem, POS[p], ", ".join(lit(v) for v in vals)))
            lv = _lv[p]
            L.append("constexpr float %s_%s_Enhance_LV[2] = {%s, %s};" % (stem, POS[p], lit(lv[0]), lit(lv[1])))
    L.append("} // namespace")
    L.append("")
    names = {0: "NeckTargetTable", 1: "MidTargetTable", 2: "BridgeTargetTable"}
    for p in range(3):
        L.append("constinit const TargetRow %s[kTargets] = {" % names[p])
        for idx, _t, stem, _k, g, pk, _lv in TARGETS:
            L.append("    {%d, kBlob + %d, %s, %d, %s_%s_Enhance_EQ, %s_%s_Enhance_LV}," %
                     (idx, tgt_index[(idx, p)] * BINS, lit(g[p]), pk[p], stem, POS[p], stem, POS[p]))
        L.append("};")
    L.append("")
    L.append("constinit const TargetInfo kTargetInfo[kTargets] = {")
    for idx, text, stem, kind, _g, _pk, _lv in TARGETS:
        L.append('    {"%s", "%s", %d},' % (text.replace('"', '\\"'), stem, kind))
    L.append("};")
    L.append("")
    L.append("// Channels 3..74: 12 guitar types x (single-coil set, humbucker set) x 3 positions.")
    L.append("constinit const DefaultCurve kDefaultCurves[kDefaultChannels] = {")
    for t, sets in enumerate(TYPE_SETS):
        for s, (name, kind) in enumerate(sets):
            for p in range(3):
                i = fam_index[(name, kind, p)]
                L.append('    {"%s", kBlob + %d}, // channel %d' % (curves[i][0], i * BINS, 3 + 6 * t + 3 * s + p))
    L.append("};")
    L.append("")
    L.append("extern const char* const kProvenance =")
    L.append('    "generator: tools/gen/guitarresp/gen_guitarresp.py; model: plucked-string envelope x pickup "')
    L.append('    "resonance x acoustic body, level fitted to five anchors; %s";' % LABEL)
    L.append("} // namespace GuitarData")
    L.append("")
    with open(os.path.join(out, "GuitarTables.cpp"), "w") as f:
        f.write("\n".join(L))

    aa, g = anti_alias()
    A = ["// Generated by tools/gen/guitarresp/gen_guitarresp.py; do not edit.",
         "// Minimum-phase Kaiser low-pass at 44100 Hz, DC gain 1, %.2f dB at 2756 Hz." % g,
         '#include "dsp/data/guitar/GuitarData.h"', "", "namespace GuitarData {",
         "constinit const float aliasing_filt_table[kAliasTaps] = {"]
    for i in range(0, len(aa), 6):
        A.append("    " + " ".join("%.9ef," % x for x in aa[i:i + 6]))
    A += ["};", "} // namespace GuitarData", ""]
    with open(os.path.join(out, "GuitarAntiAlias.cpp"), "w") as f:
        f.write("\n".join(A))

    R = ["# Guitar response data", "",
         "Generated by `tools/gen/guitarresp/gen_guitarresp.py src/dsp/data/guitar`; do not edit.", "",
         "**" + LABEL + ".** The target curves carry the names of instruments, but every curve is",
         "produced by the parametric model below; none is measured. Texts, wet gains, pickup kinds and",
         "enhance levels are the product's own; enhance gains not listed in the generator are 0 dB.", "",
         "Model: plucked-string envelope (2nd-order high-pass at 82 Hz guitar / 41 Hz bass, first-order",
         "roll-off) x pickup resonance (2nd-order low-pass: single coil 3-5 kHz Q 1.5-3, humbucker",
         "2-3 kHz Q 1-2, neck darker than bridge; no pickup = mean of neck and bridge) x acoustic body",
         "(resonances near 100 and 200 Hz), scaled in dB so that `SuhrStrat_Neck` and",
         "`kDefaultFreqResponse_SType_NeckSingle` pass through their anchors at bins 16, 64, 128, 280",
         "and 745; the other curves share those level fits.", "",
         "The anti-alias FIR of the input detector (`GuitarAntiAlias.cpp`) is a 512-tap Kaiser",
         "windowed-sinc made minimum phase (cepstral method), DC gain 1, checked by the generator.", "",
         "## Parameter rows", ""]
    R += ["- " + s for s in params_doc]
    R.append("")
    with open(os.path.join(out, "README.md"), "w") as f:
        f.write("\n".join(R))
    print("%d curves, anti-alias %.2f dB at 2756 Hz" % (len(curves), g))


if __name__ == "__main__":
    main()
