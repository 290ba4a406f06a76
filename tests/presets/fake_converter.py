#!/usr/bin/env python3
# A stand-in for the preset converter: honours its input and report contract. It reads the
# input file at its fixed place under OV_ROOT, writes each chosen bank of the source library in
# this system's layout into "temp", a "bank.json" there, and a new report file. The mode comes
# from FAKE_CONVERTER_MODE: ok, fail (exit 1 after its report), crash (killed by a signal after
# its report), hang (never ends), noreport.
import json, os, signal, sys, time

root = os.environ["OV_ROOT"]
inp = os.path.join(root, "Documents", "OrVane", "ZEMA_ZA2", "MigrationTool", "input_bank_list.json")
cfg = json.load(open(inp, encoding="utf-8"))
mode = os.environ.get("FAKE_CONVERTER_MODE", "ok")
print("converting", len(cfg.get("banks", [])), "banks")
if mode == "hang":
    time.sleep(600)
names = {b["bank_folder"]: b.get("bank_name", "") for b in json.load(open(os.path.join(cfg["src"], "bank.json")))["RuvoBanks"]}
temp = cfg["temp"]
os.makedirs(temp, exist_ok=True)
banks, success = [], []
for b in cfg.get("banks", []):
    src = os.path.join(cfg["src"], b["id"])
    plist = json.load(open(os.path.join(src, "preset.json")))
    out = os.path.join(temp, b["id"])
    for p in plist["RuvoPresets"]:
        d = os.path.join(out, p["preset_uuid"])
        os.makedirs(d, exist_ok=True)
        json.dump({"name": p["preset_name"], "bpm": 120, "sigPath": [], "embedded": []}, open(os.path.join(d, "data.json"), "w"))
        json.dump({"name": p["preset_name"], "author": "", "is_new": True}, open(os.path.join(d, "meta.json"), "w"))
    json.dump(plist, open(os.path.join(out, "preset.json"), "w"))
    banks.append({"bank_folder": b["id"], "bank_name": names.get(b["id"], ""), "is_factory": False})
    success.append({"bank_id": b["id"], "presets": [p["preset_name"] for p in plist["RuvoPresets"]]})
json.dump({"RuvoBanks": banks, "Favorites": []}, open(os.path.join(temp, "bank.json"), "w"))
if mode != "noreport":
    os.makedirs(cfg["report"], exist_ok=True)
    time.sleep(0.01)
    json.dump({"success": success, "failed": []}, open(os.path.join(cfg["report"], "report-%d.json" % time.time_ns()), "w"))
if mode == "crash":
    os.kill(os.getpid(), signal.SIGKILL)
sys.exit(1 if mode == "fail" else 0)
