#!/usr/bin/env python3
"""Writes the 5 x 5 gain-knob tables of the classic amps and the first-generation drives.

Each table row is one knob position (0, 0.25, 0.5, 0.75, 1): low, mid and high band gain,
then the coefficients c = 1 - exp(-2 pi f / fs) of the two band-split low-passes. A family's
table is given once at 44100 Hz; the tables of the other rates keep its gains and its
crossover frequencies, f = -ln(1 - c) fs44 / (2 pi), with c computed for their own rate.

The tables given for a model are listed below as decimal text at 44100 Hz. The tables we
designed ourselves come from the JSON voicings in voicings/ (gains and crossovers in Hz, c
computed for each rate), and the generated source marks each of them as such.

Run from the repository root:  python3 tools/gen/ampgain/gen_ampgain.py
Check that the generated files are up to date:  python3 tools/gen/ampgain/gen_ampgain.py --check
"""
import json
import math
import os
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))
RATE_SUFFIX = {44100: "44", 32000: "32", 22050: "22", 48000: "48", 88200: "88", 96000: "96"}

# family -> (rows at 44100 Hz as decimal text, rates to write)
AMP_TABLES = {
    "gainJCM800": ([
        ("0", "0", "0.0056", "0.075370096", "0.45030877"),
        ("0.0048", "0.0064", "0.115992", "0.2711566", "0.57344085"),
        ("0.0275212", "0.0387212", "0.4", "0.049998116", "0.44479913"),
        ("0.31893", "0.32293", "1", "0.011333357", "0.17966415"),
        ("0.667965", "0.647965", "1", "0.08974825", "0.1340262"),
    ], [44100, 32000]),
    "presnJCM800": ([
        ("0.27025634", "0.27025634", "0.27025634", "0.014146569", "0.34967113"),
        ("0.20796825", "0.29196826", "0.29196826", "0.014146569", "0.34781536"),
        ("0.21145016", "0.33745006", "0.33745006", "0.036366", "0.34781536"),
        ("0.20999978", "0.2616308", "0.6816304", "0.015550173", "0.11531997"),
        ("0.2044709", "0.7924703", "0.9604702", "0.060764827", "0.33277732"),
    ], [44100, 32000]),
    # The JCM900 stage differs from the JCM800 one in the 0.75 row's gains only.
    "gainJCM900": ([
        ("0", "0", "0.0056", "0.075370096", "0.45030877"),
        ("0.0048", "0.0064", "0.115992", "0.2711566", "0.57344085"),
        ("0.0275212", "0.0387212", "0.4", "0.049998116", "0.44479913"),
        ("0.223251", "0.226051", "0.7", "0.011333357", "0.17966415"),
        ("0.667965", "0.647965", "1", "0.08974825", "0.1340262"),
    ], [44100, 32000]),
    "plexiVol": ([
        ("0", "0", "0.0035", "0.070085555", "0.40887982"),
        ("0.00645175", "0.02745175", "0.25", "0.018351387", "0.39352408"),
        ("0.01348625", "0.07298625", "0.25", "0.016951777", "0.22510813"),
        ("0.092055", "0.246055", "0.5", "0.014146569", "0.15474889"),
        ("0.215278", "0.649278", "1", "0.008512117", "0.13649029"),
    ], [44100, 32000, 48000, 88200, 96000]),
    # The Plexi presence stage has the JCM800 values.
    "presnPlexi": ([
        ("0.27025634", "0.27025634", "0.27025634", "0.014146569", "0.34967113"),
        ("0.20796825", "0.29196826", "0.29196826", "0.014146569", "0.34781536"),
        ("0.21145016", "0.33745006", "0.33745006", "0.036366", "0.34781536"),
        ("0.20999978", "0.2616308", "0.6816304", "0.015550173", "0.11531997"),
        ("0.2044709", "0.7924703", "0.9604702", "0.060764827", "0.33277732"),
    ], [44100, 32000, 48000, 88200, 96000]),
    "gainENGL": ([
        ("0", "0", "0.0003", "0.02670729", "0.2996602"),
        ("0", "0.0023884", "0.0171884", "0.03361619", "0.5445485"),
        ("0.0012", "0.0341604", "0.1649604", "0.03910798", "0.51231134"),
        ("0", "0.3171385", "0.5495385", "0.04184216", "0.41641125"),
        ("0.102759", "1", "0.918759", "0.04999812", "0.15835401"),
    ], [44100, 32000, 22050, 48000, 88200, 96000]),
    # The EVH lineage's person-named variants take these 44100 Hz values at every rate.
    "gainEVH": ([
        ("0", "0", "0.008", "0.0687597", "0.3393987"),
        ("0", "0", "0.06881", "0.0687597", "0.3679408"),
        ("0", "0.14889", "0.43689", "0.2742653", "0.5617362"),
        ("0", "0.787227", "0.535227", "0.1690774", "0.411401"),
        ("0.017293", "1.129293", "0.509293", "0.1178373", "0.2701175"),
    ], [44100, 32000]),
    "rect2Gain": ([
        ("0.0004", "0.0004", "0.000616244", "0.02114463", "0.21510786"),
        ("0.000948485", "0.001009674", "0.03830643", "0.19872412", "0.38350528"),
        ("0.01424234", "0.031070245", "0.48374084", "0.018351387", "0.3188498"),
        ("0.11457332", "0.35352954", "0.8819257", "0.030167894", "0.18490684"),
        ("0.21611628", "0.8858668", "0.82865196", "0.033616193", "0.09749642"),
    ], [44100, 32000, 22050, 48000, 88200, 96000]),
    "volJC120": ([
        ("0.048", "0.040845", "0.322845", "0.043206334", "0.56173617"),
        ("0.100734", "0.088734", "0.624734", "0.15354374", "0.56236017"),
        ("0.272041", "0.260041", "0.872041", "0.2083694", "0.47180608"),
        ("0.581764", "0.569764", "0.897764", "0.18780495", "0.4549878"),
        ("0.908182", "0.908182", "0.908182", "0.015550173", "0.34781536"),
    ], [44100, 32000, 22050, 48000, 88200, 96000]),
    "twin65Vol": ([
        ("0.0048", "0.0040845", "0.0322845", "0.04320633", "0.5617362"),
        ("0.0100734", "0.0088734", "0.0624734", "0.1535437", "0.5623602"),
        ("0.0272041", "0.0260041", "0.0872041", "0.2083694", "0.4718061"),
        ("0.145441", "0.142441", "0.224441", "0.1878050", "0.4549878"),
        ("0.8484547", "0.8484547", "0.8484547", "0.01555017", "0.3478154"),
    ], [44100, 32000, 22050, 48000, 88200, 96000]),
}

# Matchless DC30 volume at 44100 Hz, as given for the model.
AMP_TABLES["gainMatchlessDC30"] = ([
    ("0", "0.007", "0.01", "0.25964394", "0.35704154"),
    ("0.004", "0.017659", "0.113659", "0.05539681", "0.50106627"),
    ("0.004", "0.085914", "0.473914", "0.06210206", "0.52194268"),
    ("0.014338", "0.466338", "0.838338", "0.08715077", "0.47255808"),
    ("0", "1", "1", "0.08454588", "0.24794944"),
], [44100, 32000])
# Bassman gain with the bright switch's voicing, and the RedHead's Aural stage, as given for
# the models at 44100 Hz.
AMP_TABLES["gainBassmanBright"] = ([
    ("0.0005", "0.002", "0.002", "0.0687597", "0.34967113"),
    ("0.0159621", "0.011566995", "0.087386966", "0.13155507", "0.46575126"),
    ("0.089039214", "0.071081854", "0.5379732", "0.22067939", "0.5866036"),
    ("0.2611755", "0.24920394", "0.668209", "0.11279546", "0.5340468"),
    ("0.999", "0.999", "0.999", "0.014146569", "0.34874392"),
], [44100, 32000])
AMP_TABLES["aural"] = ([
    ("0.44", "0.15", "0.56", "0.00497424", "0.16670629"),
    ("0.68", "0.18", "0.84", "0.00497424", "0.15715401"),
    ("0.80", "0.20", "0.95", "0.00497424", "0.15245765"),
    ("0.90", "0.15", "0.99", "0.00497424", "0.14870599"),
    ("0.88", "0.03", "0.98", "0.00497424", "0.16194376"),
], [44100, 32000])
# The Deluxe65's own volume tables: the Twin values but for the first three columns of row 4.
# They keep the Twin tables' names inside a namespace of their own.
AMP_TABLES["Deluxe65::twin65Vol"] = ([
    ("0.0048", "0.0040845", "0.0322845", "0.04320633", "0.5617362"),
    ("0.0100734", "0.0088734", "0.0624734", "0.1535437", "0.5623602"),
    ("0.0272041", "0.0260041", "0.0872041", "0.2083694", "0.4718061"),
    ("0.145441", "0.142441", "0.224441", "0.187805", "0.4549878"),
    ("0.48872739", "0.55872738", "0.55872738", "0.01555017", "0.3478154"),
], [44100, 32000])

# The tables nobody measured: our own voicings, one JSON file per family in voicings/. Each
# row holds three band gains and the two crossovers in Hz; "same_as" reuses another table's
# rows. The order below is the order of the generated file.
VOICING_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "voicings")
CLASSIC_ORDER = [
    "gainJCM800", "presnJCM800", "gainJCM900", "plexiVol", "presnPlexi", "gainENGL", "gainEVH", "rect2Gain",
    "volJC120", "twin65Vol", "gainMatchlessDC30", "presnLaneyGH50", "presnBogner", "gainAC30TB", "cutAC30",
    "presnENGL", "presnRect", "presnEVH", "gainBogner", "gainAD30", "gainAD30_clean", "presnMatchlessDC30",
    "gainHiwatt103", "presnHiwatt103", "gainDrZ", "gainBassmanBright", "presnBassman", "presnGK700", "aural",
    "Deluxe65::twin65Vol",
]
LABEL = "// Our own voicing (tools/gen/ampgain/voicings/%s), not measured from any amplifier."


def load_voicings(given):
    """Returns {table: (rows, rates, file name)}; rows are (g1, g2, g3, f1 Hz, f2 Hz) or, for a
    table taking a given table's rows, that table's decimal text."""
    found = {}
    for name in sorted(os.listdir(VOICING_DIR)):
        if not name.endswith(".json"):
            continue
        with open(os.path.join(VOICING_DIR, name), encoding="utf-8") as f:
            doc = json.load(f)
        for table, v in doc["tables"].items():
            if table in found or table in given:
                raise SystemExit("%s: table %s is defined twice" % (name, table))
            rates = [int(r) for r in v["rates"]]
            if "same_as" in v:
                rows = v["same_as"]
            else:
                rows = []
                for r in v["rows"]:
                    g, hz = r["gains"], r["crossovers_hz"]
                    if len(g) != 3 or len(hz) != 2:
                        raise SystemExit("%s: %s needs three gains and two crossovers per row" % (name, table))
                    rows.append(tuple(g) + tuple(hz))
                if len(rows) != 5:
                    raise SystemExit("%s: %s needs five rows" % (name, table))
            found[table] = (rows, rates, name)
    for table, (rows, rates, name) in list(found.items()):
        if isinstance(rows, str):
            src = given.get(rows) or found.get(rows)
            if src is None or isinstance(src[0], str):
                raise SystemExit("%s: %s copies unknown table %s" % (name, table, rows))
            found[table] = (src[0], rates, name)
    return found


DRIVE_TABLES = {
    "fuzzVol": ([
        ("0.042168", "0.042168", "0", "0.012740965", "0.085849255"),
        ("0.042125", "0.042125", "0.02", "0.0070984792", "0.111530505"),
        ("0.037057", "0.129057", "0.145057", "0.06477081", "0.20043473"),
        ("0.036755", "0.748755", "0.684755", "0.08193356", "0.15955229"),
        ("0.030262", "1", "1", "0.0806246", "0.27011746"),
    ], [44100, 32000, 22050, 48000, 88200, 96000]),
    "toneKnobTS9": ([
        ("0.23403224", "0.26203224", "0.26203224", "0.0085121393", "0.34688556"),
        ("0.2518923", "0.2798923", "0.2798923", "0.043206334", "0.34874392"),
        ("0.23925775", "0.35125774", "0.35125774", "0.041842103", "0.34781551"),
        ("0.24821143", "0.6822114", "0.58421141", "0.14627676", "0.25222319"),
        ("0.24753717", "0", "1", "0.1115305", "0.19586496"),
    ], [44100, 32000, 22050]),
    # The PSA preamp's own gain table, used at every rate.
    "gainJCM800": ([
        ("0", "0", "0.0084", "0.07537010", "0.4503088"),
        ("0.0096", "0.0128", "0.231984", "0.2711566", "0.5734409"),
        ("0.0550424", "0.0774424", "0.8", "0.04999812", "0.4447991"),
        ("0.31893", "0.32293", "1", "0.01133336", "0.1796642"),
        ("0.667965", "0.647965", "1", "0.08974825", "0.1340262"),
    ], [44100]),
}


# The amp designer's stages: gains and split frequencies in Hz as the stages give them, with
# c computed for each of the five rates the DSP runs at (so a stage made at 32000 Hz has a
# table of its own). These keep the classic amps' table names in a namespace of their own.
DESIGNER_RATES = [32000, 44100, 48000, 88200, 96000]
DESIGNER_TABLES = {
    "gainJCM800": ([
        (0.0, 0.0, 0.0084, 550, 4200),
        (0.0096, 0.0128, 0.231984, 2220, 5980),
        (0.055042401, 0.0774424, 0.8, 360, 4130),
        (0.31893, 0.32293, 1.0, 80, 1390),
        (0.667965, 0.647965, 1.0, 660, 1010),
    ], DESIGNER_RATES),
    "presnBogner": ([
        (0.591990113, 0.591990113, 0.591990113, 100, 3020),
        (0.455549508, 0.639549494, 0.639549494, 100, 3000),
        (0.463176519, 0.739176273, 0.739176273, 260, 3000),
        (0.459999532, 0.573096037, 1.49309516, 110, 860),
        (0.447888672, 1.73588729, 2.10388708, 440, 2840),
    ], DESIGNER_RATES),
    # The bass power amp's quieter presence network: the same splits, every gain x 0.45652173.
    "Bass::presnBogner": ([
        (0.270256341, 0.270256341, 0.270256341, 100, 3020),
        (0.20796825, 0.291968256, 0.291968256, 100, 3000),
        (0.21145016, 0.337450057, 0.337450057, 260, 3000),
        (0.209999785, 0.261630803, 0.681630373, 110, 860),
        (0.204470903, 0.792470276, 0.9604702, 440, 2840),
    ], DESIGNER_RATES),
}


# The first designer engine's preamp stages: the metal and crunch stages each have a table
# named gainNormal (they differ), kept apart by namespace; the crunch stage adds a treble knob.
DESIGNER_STAGE_TABLES = {
    "Metal::gainNormal": (DESIGNER_TABLES["gainJCM800"][0], DESIGNER_RATES),
    "Crunch::gainNormal": ([
        (0.004, 0.00533409, 0.004, 1620, 3960),
        (0.1014574, 0.05878473, 0.004, 220, 1290),
        (0.2605543, 0.1538726, 0.004, 190, 1080),
        (0.5483607, 0.3509995, 0.004, 160, 970),
        (0.9502491, 0.7102152, 0.004, 160, 1150),
    ], DESIGNER_RATES),
    "Crunch::gainTrebel": ([
        (0.004, 0.004, 0.01383974, 510, 3690),
        (0.02551153, 0.10855, 0.9885531, 130, 3510),
        (0.0533279, 0.2886035, 0.9885531, 120, 1790),
        (0.1820021, 0.4864765, 0.9885531, 100, 1180),
        (0.2128141, 0.6418462, 0.9885531, 60, 1030),
    ], DESIGNER_RATES),
}


# The distortion pedal's stages: Hz-form rows, c computed for each rate. The JCM800 stage's
# 44100 Hz table carries gains of its own; the other rates share the second set (a rate with
# no table of its own runs on the 44100 Hz one).
PEDAL_RATES = [44100, 48000, 88200, 96000]
PEDAL_TABLES = {
    "gainJCM800": ({
        44100: [
            (0.01, 0.01, 0.114, 550, 4200),
            (0.012, 0.016, 0.289, 2220, 5980),
            (0.0688029975, 0.0968030021, 1.0, 360, 4130),
            (0.31893, 0.32293, 1.0, 80, 1390),
            (0.667965, 0.647965, 1.0, 660, 1010),
        ],
        0: DESIGNER_TABLES["gainJCM800"][0],
    }, PEDAL_RATES),
    # The post-distortion stage's resonant tone.
    "toneKnobTS9": ([
        (0.234032243, 0.262032241, 0.262032241, 60, 2990),
        (0.251892298, 0.279892296, 0.279892296, 310, 3010),
        (0.239257753, 0.351257741, 0.351257741, 300, 3000),
        (0.248211429, 0.682211399, 0.584211409, 1110, 2040),
        (0.247537166, 0.0, 1.0, 830, 1530),
    ], PEDAL_RATES),
}


def coef_at(c44, rate):
    f = -math.log(1.0 - float(c44)) * 44100.0 / (2.0 * math.pi)
    return 1.0 - math.exp(-2.0 * math.pi * f / rate)


def fmt(x):
    s = "%.9g" % x
    if "e" not in s and "." not in s:
        s += ".0"
    return s + "f"


def lit(text):
    return text + ("f" if "." in text else ".0f")


def hz_rows(rows, rate):
    out = []
    for r in rows:
        c = [1.0 - math.exp(-2.0 * math.pi * f / rate) for f in r[3:]]
        out.append("    {" + ", ".join([fmt(v) for v in r[:3]] + [fmt(v) for v in c]) + "},")
    return out


def table_rows(rows, rate):
    if isinstance(rows, dict):  # rows of their own at some rates, the shared ones (key 0) elsewhere
        rows = rows.get(rate, rows[0])
    if isinstance(rows[0][3], (int, float)):
        return hz_rows(rows, rate)
    out = []
    for r in rows:
        if rate == 44100:
            vals = [lit(v) for v in r]
        else:
            vals = [lit(v) for v in r[:3]] + [fmt(coef_at(r[3], rate)), fmt(coef_at(r[4], rate))]
        out.append("    {" + ", ".join(vals) + "},")
    return out


def write(path, text):
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


def split_name(fam):
    ns, _, stem = fam.rpartition("::")
    return ns, stem


def emit(tables, folder, stem, namespace, what, labels=None, out_dir=None):
    """tables: ordered {family: (rows, rates)}; labels: {family: voicing file} for the invented ones."""
    labels = labels or {}
    names = []
    for fam, (rows, rates) in tables.items():
        ns, base = split_name(fam)
        for rate in rates:
            names.append((ns, "%s_%s" % (base, RATE_SUFFIX[rate]), rows, rate, labels.get(fam)))
    hdr = ["#pragma once", "",
           "// Gain-knob tables of the %s (generated by tools/gen/ampgain; do not edit)." % what,
           "// Rows: knob 0, 0.25, 0.5, 0.75, 1; columns: low, mid, high gain, split c1, c2.",
           "namespace %s {" % namespace]
    src = ["// Generated by tools/gen/ampgain/gen_ampgain.py; do not edit.",
           '#include "dsp/effects/%s/%s.h"' % (folder, stem), "",
           "namespace %s {" % namespace]
    for ns in [""] + sorted({n[0] for n in names if n[0]}):
        group = [n for n in names if n[0] == ns]
        if ns:
            hdr.append("namespace %s {" % ns)
            src.append("namespace %s {" % ns)
        for _, n, _, _, _ in group:
            hdr.append("extern const float %s[5][5];" % n)
        for _, n, rows, rate, label in group:
            if label:
                src.append(LABEL % label)
            src.append("const float %s[5][5] = {" % n)
            src += table_rows(rows, rate)
            src.append("};")
        if ns:
            hdr.append("} // namespace %s" % ns)
            src.append("} // namespace %s" % ns)
    hdr += ["} // namespace %s" % namespace, ""]
    src += ["} // namespace %s" % namespace, ""]
    base = out_dir or os.path.join(ROOT, "src", "dsp", "effects", folder)
    os.makedirs(base, exist_ok=True)
    write(os.path.join(base, stem + ".h"), "\n".join(hdr))
    write(os.path.join(base, stem + ".cpp"), "\n".join(src))


def generate(out_root=None):
    voicings = load_voicings(AMP_TABLES)
    tables, labels = {}, {}
    for fam in CLASSIC_ORDER:
        if fam in AMP_TABLES:
            tables[fam] = AMP_TABLES[fam]
        elif fam in voicings:
            rows, rates, name = voicings.pop(fam)
            tables[fam] = (rows, rates)
            labels[fam] = name
        else:
            raise SystemExit("no table %s" % fam)
    if voicings:
        raise SystemExit("voicings not in the order list: %s" % ", ".join(sorted(voicings)))
    sub = lambda folder: os.path.join(out_root, folder) if out_root else None
    emit(tables, "amps_classic", "ClassicAmpGainTables", "ClassicAmpTables", "classic amp models", labels,
         sub("amps_classic"))
    emit(DRIVE_TABLES, "drive", "RuveDriveGainTables", "RuveDriveTables", "first-generation drive pedals", None,
         sub("drive"))
    emit(DESIGNER_TABLES, "amps_designer", "DesignerGainTables", "DesignerTables", "amp designer stages", None,
         sub("amps_designer"))
    emit(DESIGNER_STAGE_TABLES, "amps_designer", "DesignerStageGainTables", "DesignerTables",
         "amp designer preamp stages", None, sub("amps_designer"))
    emit(PEDAL_TABLES, "pedal", "PedalGainTables", "PedalTables", "distortion pedal stages", None, sub("pedal"))


def check():
    """Regenerates into a temporary folder and compares with the files in the tree."""
    import tempfile
    with tempfile.TemporaryDirectory() as tmp:
        generate(tmp)
        stale = []
        for folder, stem in (("amps_classic", "ClassicAmpGainTables"), ("drive", "RuveDriveGainTables"),
                             ("amps_designer", "DesignerGainTables"),
                             ("amps_designer", "DesignerStageGainTables"), ("pedal", "PedalGainTables")):
            for ext in (".h", ".cpp"):
                with open(os.path.join(tmp, folder, stem + ext), encoding="utf-8") as f:
                    fresh = f.read()
                path = os.path.join(ROOT, "src", "dsp", "effects", folder, stem + ext)
                with open(path, encoding="utf-8") as f:
                    if f.read() != fresh:
                        stale.append(path)
    for p in stale:
        print("out of date: %s (run tools/gen/ampgain/gen_ampgain.py)" % p)
    return 1 if stale else 0


if __name__ == "__main__":
    if sys.argv[1:] == ["--check"]:
        sys.exit(check())
    generate()
