#!/usr/bin/env python3
"""Generates the factory impulse-response libraries shipped in resources/HTML.

  tools/gen/irlibs/gen_irlibs.py [resources/HTML]

Writes two libraries of the same layout ("IrCategory.json", one folder per category with its
"IRList.json" and audio):
  - FactoryDefaultIRLib: the user library a first run starts from; two categories of two WAVs
    each and a "version.id".
  - BundleFactoryIRLib: the read-only factory library; its audio files carry the extension
    ".encrypted" in place of ".wav" and are read through the decoding layer, which in this build
    passes the stored bytes through unchanged (so they are plain WAV bytes).

It also writes the starting guitar-modelling lists, copied into the module-preset folder on
first run: FactoryDefaultLocalPresets/zema.guitarmodeling with an empty "InstrumentList.json",
"ProfilingList.json" and "PresetList.json".

Recipe of every response (nothing measured or copied): white noise from a PRNG seeded by the
response's name, times an exponential decay reaching -60 dB at the end of the response; then a
second-order Butterworth low-pass (4-6 kHz, per response) and a second-order Butterworth
high-pass at 80 Hz (RBJ biquads, direct form I); a 16-sample raised-cosine onset; peak scaled to
0.9. 48000 Hz, mono, 24-bit PCM, 2048-8192 samples. Identifiers come from the same seeded PRNG,
so every run writes the same bytes. Only the Python standard library is used.
"""
import hashlib
import json
import math
import os
import random
import shutil
import struct
import sys

RATE = 48000

# (category name, category folder, [(file stem, length, low-pass Hz)])
DEFAULT_LIB = [
    ("Closed Back", "closed back", [("Closed 4x12 Tight", 4096, 4500.0), ("Closed 2x12 Warm", 6144, 4000.0)]),
    ("Open Back", "open back", [("Open 1x12 Bright", 2048, 6000.0), ("Open 2x10 Airy", 3072, 5500.0)]),
]
FACTORY_LIB = [
    ("Studio", "studio", [("Studio 4x12 Dark", 8192, 4000.0), ("Studio 1x12 Crisp", 4096, 5800.0)]),
    ("Stage", "stage", [("Stage 2x12 Punch", 3072, 5000.0), ("Stage 4x10 Snap", 2048, 6000.0)]),
]
VERSION = "1.0.0\n"


def rng_for(name):
    seed = int.from_bytes(hashlib.sha256(name.encode("utf-8")).digest()[:8], "little")
    return random.Random(seed)


def biquad(x, b, a):
    b0, b1, b2 = (v / a[0] for v in b)
    a1, a2 = a[1] / a[0], a[2] / a[0]
    y = []
    x1 = x2 = y1 = y2 = 0.0
    for s in x:
        o = b0 * s + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2
        x2, x1 = x1, s
        y2, y1 = y1, o
        y.append(o)
    return y


def lowpass(x, fc, q=math.sqrt(0.5)):
    w = 2 * math.pi * fc / RATE
    al = math.sin(w) / (2 * q)
    c = math.cos(w)
    return biquad(x, ((1 - c) / 2, 1 - c, (1 - c) / 2), (1 + al, -2 * c, 1 - al))


def highpass(x, fc, q=math.sqrt(0.5)):
    w = 2 * math.pi * fc / RATE
    al = math.sin(w) / (2 * q)
    c = math.cos(w)
    return biquad(x, ((1 + c) / 2, -(1 + c), (1 + c) / 2), (1 + al, -2 * c, 1 - al))


def response(name, length, fc):
    r = rng_for(name)
    k = math.log(1000.0) / length  # -60 dB at the end
    x = [r.gauss(0.0, 1.0) * math.exp(-k * n) for n in range(length)]
    x = highpass(lowpass(x, fc), 80.0)
    for n in range(16):
        x[n] *= 0.5 - 0.5 * math.cos(math.pi * n / 16)
    peak = max(abs(v) for v in x) or 1.0
    return [0.9 * v / peak for v in x]


def wav24(samples):
    data = bytearray()
    for v in samples:
        i = max(-8388608, min(8388607, int(round(v * 8388607))))
        data += struct.pack("<i", i)[:3]
    fmt = struct.pack("<HHIIHH", 1, 1, RATE, RATE * 3, 3, 24)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    return b"RIFF" + struct.pack("<I", len(body)) + body


def uuid_for(name):
    h = rng_for("uuid:" + name).getrandbits(128)
    t = "%032X" % h
    return "-".join((t[0:8], t[8:12], t[12:16], t[16:20], t[20:32]))


def write_json(path, value):
    text = json.dumps(value, indent=3, ensure_ascii=False).replace("\n", "\r\n") + "\r\n"
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(text)


def write_lib(root, lib, stored_ext, version):
    if os.path.isdir(root):
        shutil.rmtree(root)
    os.makedirs(root)
    cats = []
    for order, (cname, folder, irs) in enumerate(lib):
        cats.append({"category_folder": folder, "category_name": cname, "display_order": order})
        os.makedirs(os.path.join(root, folder))
        entries = []
        for i, (stem, length, fc) in enumerate(irs):
            with open(os.path.join(root, folder, stem + stored_ext), "wb") as f:
                f.write(wav24(response(stem, length, fc)))
            entries.append({"display_order": i, "ir_name": stem + ".wav", "ir_uuid": uuid_for(stem), "is_new": False})
        write_json(os.path.join(root, folder, "IRList.json"), {"IRFile": entries})
    write_json(os.path.join(root, "IrCategory.json"), {"IrFileCategory": cats})
    if version:
        with open(os.path.join(root, "version.id"), "w", newline="") as f:
            f.write(version)


def main():
    html = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "..", "resources", "HTML")
    write_lib(os.path.join(html, "FactoryDefaultIRLib"), DEFAULT_LIB, ".wav", VERSION)
    write_lib(os.path.join(html, "BundleFactoryIRLib"), FACTORY_LIB, ".encrypted", None)
    gm = os.path.join(html, "FactoryDefaultLocalPresets", "zema.guitarmodeling")
    os.makedirs(gm, exist_ok=True)
    for name, key in (("InstrumentList.json", "InstrumentList"), ("ProfilingList.json", "ProfilingDataList"),
                      ("PresetList.json", "GuitarModelingPresetList")):
        write_json(os.path.join(gm, name), {key: []})


if __name__ == "__main__":
    main()
