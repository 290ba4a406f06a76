#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora (corpus/<target>/): small valid inputs and a few edge
cases of each format. Re-run after a format changes: python3 tests/fuzz/make_seeds.py"""
import json
import os
import re
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
MAGIC = 0xF2B49E2C


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("utf-8"))


def frame(payload):
    payload = payload.encode("utf-8") if isinstance(payload, str) else payload
    return struct.pack("<II", MAGIC, len(payload)) + payload


def pipe_seeds():
    # First byte: chunk size (low six bits) and which cap (top bit).
    req = frame('{"SID": "s1", "Command": "Req", "ClientPipeName": "client-s1"}')
    msg = frame('{"SID": "s1", "Msg": "{\\"cmd\\": \\"Native.ping\\", \\"param\\": {}}"}')
    bye = frame('{"SID": "s1", "Command": "Bye"}')
    write("pipe_frame_fuzz", "session", b"\x87" + req + msg + bye)
    write("pipe_frame_fuzz", "split", b"\x02" + msg + msg)
    write("pipe_frame_fuzz", "bad-then-good", b"\x05" + struct.pack("<II", 0x12345678, 4) + b"abcd" + msg)
    write("pipe_frame_fuzz", "too-large", b"\x10" + struct.pack("<II", MAGIC, 0x80000000) + msg)
    write("pipe_frame_fuzz", "overlong-name", b"\x83" + frame(b'{"SID": "s", "Command": "Req", "ClientPipeName": "client-\xc0\x80"}'))


def json_seeds():
    write("json_fuzz", "object", json.dumps({"a": 1, "b": [1.5, -2, True, None], "c": {"d": "text"}}))
    write("json_fuzz", "numbers", "[0, -0, 1e308, -1e308, 9223372036854775807, 18446744073709551615, 0.1]")
    write("json_fuzz", "nul-keys", '{"a\\u0000x": 1, "a\\u0000y": 2, "s": "\\u0000"}')
    write("json_fuzz", "comments", '// lead\n{"k": /* inner */ "v", "u": "\\u00e9\\ud83c\\udfb8"}')
    write("json_fuzz", "nested", "[" * 40 + "]" * 40)


def icon_seeds():
    layout = {"StyleA": {"bg": {"width": 600, "height": 400, "brand": {"font-family": "Arial-BoldMT", "font-size": 20,
                                                                      "left": 10, "top": 10, "width": 200, "height": 30}},
                         "knobs": [{"left": 10, "top": 10, "width": 50, "height": 50}],
                         "powers": [{"pid": "pedalLED", "res": "Red", "left": 500, "top": 10, "width": 30}]},
              "AB": {"parameters": {"font-family": "Arial-BoldMT", "icon-font-size": 20, "shadow-offset": [2, 3],
                                    "color-preview": {"Red": 1, "Green": 0.5, "Blue": 0}}}}
    tmpl = {"panelStyle": "StyleA", "Box": "Box1.png", "case_material": "case.png", "brand": "AB",
            "elements": {"items": [{"res": "K1"}]}}
    write("icon_layout_fuzz", "pedal-and-brand", json.dumps(layout) + "\0" + json.dumps(tmpl))
    wide = {"StyleA": {"bg": {"width": 8192, "height": 1}}}
    write("icon_layout_fuzz", "wide", json.dumps(wide) + "\0" + json.dumps(tmpl))
    colours = {"AB": {"parameters": {"color": {"Red": 1e30, "Green": -1e30, "Blue": 2}, "shadow-offset": [1e30, -5]}}}
    write("icon_layout_fuzz", "colours", json.dumps(colours) + "\0" + json.dumps(tmpl))
    write("icon_layout_fuzz", "bad-names", (json.dumps(layout) + "\0").encode() +
          b'{"panelStyle": "../StyleA", "Box": "\xc0\x80", "case_material": "../../x", "elements": {"items": [{"res": ".."}]}}')


def wav(channels, rate, bits, fmt_tag, frames, extensible=False, extra=b""):
    block = channels * bits // 8
    if fmt_tag == 3:
        data = b"".join(struct.pack("<f", 0.5 * ((i % 7) - 3) / 3) for i in range(frames * channels))
    else:
        step = (1 << (bits - 1)) - 1
        samples = [int(step * ((i % 5) - 2) / 2) for i in range(frames * channels)]
        data = b"".join(s.to_bytes(bits // 8, "little", signed=True) for s in samples)
    if extensible:
        sub = struct.pack("<H", fmt_tag) + bytes([0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71])
        fmt = struct.pack("<HHIIHHHHI", 0xFFFE, channels, rate, rate * block, block, bits, 22, bits, 3) + sub
    else:
        fmt = struct.pack("<HHIIHH", fmt_tag, channels, rate, rate * block, block, bits)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + extra + b"data" + struct.pack("<I", len(data)) + data
    return b"RIFF" + struct.pack("<I", len(body)) + body


def wav_seeds():
    write("wav_read_fuzz", "pcm16-mono", wav(1, 44100, 16, 1, 16))
    write("wav_read_fuzz", "pcm24-stereo", wav(2, 48000, 24, 1, 8))
    write("wav_read_fuzz", "pcm32-ext", wav(2, 96000, 32, 1, 4, extensible=True))
    write("wav_read_fuzz", "float-list", wav(1, 32000, 32, 3, 8, extra=b"LIST" + struct.pack("<I", 5) + b"INFOx\0"))
    write("wav_read_fuzz", "truncated", wav(2, 44100, 16, 1, 16)[:60])


def amp_doc(items, extra=None):
    sig = {"blocks": {"items": items}}
    sig.update(extra or {})
    return {"name": "Amp", "sigPath": sig}


def model_docs_seeds():
    # First byte: which kind of document (see ModelDocsFuzz.cpp); files are split at NUL bytes.
    t = "model_docs_fuzz"
    repo = os.path.dirname(os.path.dirname(HERE))
    fixtures = os.path.join(repo, "tests", "engine", "fixtures")
    for name in sorted(os.listdir(fixtures)):
        with open(os.path.join(fixtures, name), encoding="utf-8") as f:
            preset = f.read()
        app = {"bottomBar": {"inputLevelLock": True, "inputLevel": {"level": 0.5}, "outputLevel": {"level": 0.25}},
               "project": {"guitarModeling": {}, "ruvoSigPath": {"presetData": preset, "bpm": 98.5}}}
        write(t, "host-" + name, "\0" + json.dumps(app))
    write(t, "host-state", "\0" + json.dumps({"appModel": {"project": {"ruvoSigPath": {
        "presetData": json.dumps({"name": "x", "bpm": 90}),
        "currentPresetUuid": "00000001-0000-4000-8000-000000000001"}}, "browsePath": {}}}))
    write(t, "host-project", "\0" + json.dumps({"project": {
        "guitarModeling": {"currentPresetId": "g1", "currentPresetData": {
            "instrumentId": "i1", "pickupType": 4, "param": [{"id": 0, "value": 0.5}, {"id": 3, "value": 1e30}]}},
        "distortion": {"sigPath": {"blocks": {"items": [{"id": "zema.eq", "params": [{"id": 0, "value": 0.5}]}]}}},
        "settings": {"Settings": {"items": [{"name": "Latency", "value": "Low"}]}},
        "ruvoSigPath": {"presetData": "{\"name\": \"p\", \"bpm\": 1e309}", "globalSettings": {"eq": [1, 2]},
                        "midi": {"cc": 7}, "currentPresetUuid": "00000065-0000-4000-8000-000000000065"}},
        "browsePath": {"items": [{"name": "A", "type": "FACTORY", "ampId": ""}, {"name": 5}]},
        "bottomBar": {"inputLevelLock": 1, "inputLevel": {"level": 7}}}))
    param = lambda i, v: {"id": i, "value": v}
    cab = {"id": "zema.cab", "params": [param(i, 0.1 * i) for i in range(6)]}
    combine = {"id": "zema.CabAMCombine", "params": [param(i, 0.05 * i) for i in range(19)] + [param(100, [0.1, 0.2])]}
    combine_ir = {"id": "zema.CabAMCombine", "params": [param(11, 1)] + [param(i, 0.5) for i in range(12, 19)]}
    others = [{"id": "zema.eq", "params": [param(0, 0.5), param(1, 0.5)]},
              {"id": "zema.IRLoader", "params": [param(8, [1, 2, 3])]},
              {"id": "zema.transformer", "params": [param(0, 0.5)]},
              {"id": "zema.reverb", "params": []},
              {"id": "zema.toneMatching", "params": [param(0, [0, 0.5])]}]
    write(t, "migrate-old", "\x01" + "1.4\n" + json.dumps(amp_doc([cab] + others, {"noisegate": {"on": True}})))
    write(t, "migrate-combine", "\x01" + "1.0\n" + json.dumps(amp_doc([combine])))
    write(t, "migrate-combine-ir", "\x01" + "\n" + json.dumps(amp_doc([combine_ir, {"id": "zema.toneMatching"}])))
    write(t, "migrate-new", "\x01" + "1.10\n" + json.dumps(amp_doc(others[1:])))
    fx = lambda v, fav: {"version": v, "ZEMA_FX_2": [{"category": "Drive", "fxList": [
        {"dspId": "ZA2.TS9", "isFavorite": fav}, {"dspId": "ZA2.Fuzz", "isFavorite": False}]}]}
    amps = lambda v, fav: {"version": v, "ZEMA_FX_2": [{"category": "Amp", "ampList": [
        {"dspId": "ZA2.TwinTaldo", "isFavorite": fav}]}]}
    write(t, "list-fx", "\x02 " + json.dumps(fx("1.0.7", False)) + "\0" + json.dumps(fx("1.0.2", True)))
    write(t, "list-amp", "\x02" + json.dumps(amps("1.1.0", False)) + "\0" + json.dumps(amps("1.0.5", True)))
    write(t, "list-broken-user", "\x02 " + json.dumps(fx("2.0.0", False)) + "\0{\"version\": ")
    cate = [{"category": "Crunch", "category_path": "Crunch", "amps": [{"id": "A1", "display_order": 3},
                                                                      {"id": "Gone", "display_order": 4}]},
            {"category": "Clean", "category_path": "Clean", "amps": [{"id": "A2"}, {"id": "../A1"}]}]
    data = amp_doc([{"id": "zema.cab2celestion", "params": [param(0, 0.25)]},
                    {"id": "zema.toneMatching", "isActive": True, "params": [param(101, [0, 0.5])]}])
    cabs = [{"type": "CAB_2", "cabs": [{"value": 0.25, "description": "Plain 250"}]},
            {"type": "CAB_2_CELESTION", "cabs": [{"value": 0.25, "name": "Celestion 250"}]}]
    amp_list = {"ZEMA_AMP_2": [{"category": "Crunch", "ampList": [{"dspId": "A1", "isFavorite": True}]}]}
    write(t, "amp-list", "\x03" + "\0".join(json.dumps(x) for x in
                                            (cate, data, {"displayName": "One"}, cabs, amp_list)))
    bank = lambda folder, factory: {"bank_folder": folder, "bank_name": folder, "display_order": 0,
                                    "is_factory": factory, "is_cloud": False, "user_id": ""}
    write(t, "upgrade", "\x04" + json.dumps({"RuvoBanks": [bank("F1", True)], "Favorites": []}) + "\0" +
          json.dumps({"RuvoBanks": [bank("F1", True), bank("U1", False)], "Favorites": ["x"]}) + "\0{}")
    write(t, "upgrade-bad-folders", "\x04" + json.dumps({"RuvoBanks": [bank("..", True), bank("F2", True)]}) + "\0" +
          json.dumps({"RuvoBanks": [bank("U1/..", False), bank("Missing", False)]}) + "\0")
    request = {"bank_id": 0, "preset_name": "Name", "preset_data": json.dumps({"name": "Name", "bpm": 99}),
               "preset_thumbnail": "", "preset_meta": {"author": "someone", "cloud_id": "c-1"}}
    doc = json.dumps({"name": "Up", "scenes": {"slot": [{"slotName": "A"}, {"slotName": 3}]}})
    write(t, "cloud", "\x05" + json.dumps(request) + "\0" + doc + "\0{}")
    request.update({"bank_id": "00000002-0000-4000-8000-000000000002", "preset_name": "Preset 1(9)"})
    write(t, "cloud-rename", "\x05" + json.dumps(request) + "\0\0")
    write(t, "cloud-no-bank", "\x05" + json.dumps({"bank_id": 1.5, "preset_name": ""}) + "\0\0")

    embedded = {"embedded": [
        {"EmbeddedType": "ZemaPedal_Delay", "metaData": {"id": "4D5F968C-F806-4017-AB03-7A678FC29715", "displayName": "x"}},
        {"EmbeddedType": "ZemaAmp2", "ampId": "C77BF509-8F60-822C-4FD2-0AD0F5093BBA", "metaData": {}},
        {"EmbeddedType": "ZemaAmp2", "ampId": "C77BF509-8F60-822C-4FD2-0AD0F5093BBA", "metaData": 5}], "sigPath": []}
    write(t, "renames", "\x06" + json.dumps(embedded) + "\0" +
          json.dumps({"RuvoPresets": [{"preset_uuid": "P1"}, {"preset_uuid": "P1"}, {"preset_uuid": ".."}]}) + "\0" +
          json.dumps({"RuvoBanks": [{"bank_folder": "B1"}, {"bank_folder": "../B1"}]}))
    write(t, "renames-broken", "\x06" + json.dumps(embedded)[:-9] + "\0" +
          json.dumps({"RuvoPresets": [{"preset_uuid": "P1"}]}) + "\0" + json.dumps({"RuvoBanks": [{"bank_folder": "B1"}]}))


def command_seq_seeds():
    # A shape byte, then steps: a command byte and a byte per member (see CommandSeqFuzz.cpp).
    t = "command_seq_fuzz"
    repo = os.path.dirname(os.path.dirname(HERE))
    with open(os.path.join(repo, "src", "commands", "RuvoSigPathNativeCommandHandler.cpp"), encoding="utf-8") as f:
        catalogue = re.findall(r"OV_SIGPATH_CMD\((\w+)\),", f.read())
    edits = ["InsertFx", "InsertFx", "RemoveFx", "ReplaceFx", "ReplaceAmp", "RepositionItem", "ToggleDualPath",
             "ClearSigpath", "Undo", "Undo", "Redo", "SetFxParameter", "LoadModulePreset", "SaveAsModulePreset",
             "RenameModulePreset", "WillChangeAmpCab", "NotifyAmpCabChanged", "EnableAutoTakeUndoRedoSnapshot"]

    def cmd(name):
        if name in edits:
            return bytes([edits.index(name)])
        i = catalogue.index(name)
        return bytes([next(b for b in range(0x60, 0xf8) if b % len(catalogue) == i)])

    pos = lambda i, g=0, c=0: bytes([(c << 6) | (g << 4), i])
    past = lambda g=0, c=0: bytes([(c << 6) | (g << 4) | 6])
    stale = b"\x07"
    drive, gate, head, cab = b"\x00", b"\x01", b"\x02", b"\x03"
    info = lambda d, flags=0: d + bytes([flags])
    insert = lambda i, d, g=0, c=0: cmd("InsertFx") + pos(i, g, c) + info(d)
    undo, redo = cmd("Undo"), cmd("Redo")
    # Names: 0 "Clean", 2 "Lead", 3 "Bad", 4 "P1", 5 "P2", 6 "../Clean"; values: 1 0.5, 9 0.125.
    write(t, "insert-remove-undo", b"\x01" + insert(1, gate) + cmd("RemoveFx") + pos(0) + undo * 3 + redo)
    write(t, "history-limit", b"\x00" + b"".join(insert(0, drive) for _ in range(12)) + undo * 12 + redo * 12)
    write(t, "dual-path", b"\x03" + cmd("ToggleDualPath") + b"\x05" + insert(0, drive, 1, 1) + past(1, 0) +
          cmd("RemoveFx") + pos(0, 1, 1) + undo + cmd("ToggleDualPath") + b"\x00" + undo * 2)
    write(t, "stale-after-remove", b"\x04" + cmd("RemoveFx") + pos(3) + cmd("RemoveFx") + stale +
          cmd("SetFxParameter") + stale + b"\x00\x01" + cmd("ReplaceFx") + past() + info(drive) + undo)
    write(t, "amp-refused", b"\x03" + b"\xf8" + cmd("ReplaceAmp") + pos(1) + pos(2) + info(head, 1) + b"\xf8" +
          cmd("ReplaceAmp") + pos(1) + pos(2) + info(head, 1) + undo)
    write(t, "load-refused", b"\x02" + insert(0, gate) + b"\xf9" + undo + b"\xf9" + undo + redo)
    write(t, "module-presets", b"\x01" + cmd("SaveAsModulePreset") + pos(0) + b"\x04" + cmd("LoadModulePreset") +
          pos(0) + b"\x00\x00" + cmd("RenameModulePreset") + b"\x00\x00\x05" + cmd("RemoveModulePreset") +
          b"\x00\x05" + cmd("LoadModulePreset") + pos(0) + b"\x00\x03" + cmd("SaveModulePreset") + pos(0) +
          cmd("RenameModulePreset") + b"\x00\x06\x04" + undo)
    move = lambda a, b: b"\x00" + a + b
    write(t, "moves", b"\x05" + cmd("RepositionItem") + b"\x02" + move(pos(0), past()) + b"\x04" + pos(1) +
          cmd("RepositionItem") + b"\x01\x02" + pos(0) + b"\x01\x01" + undo * 2 + redo)
    write(t, "amp-cab-mark", b"\x03" + cmd("WillChangeAmpCab") + pos(1) + pos(2) + cmd("SetAmpCabParam") + pos(2) +
          b"\x01\x01" + cmd("NotifyAmpCabChanged") + undo + redo)
    write(t, "recording-off", b"\x01" + insert(0, drive) + cmd("EnableAutoTakeUndoRedoSnapshot") + b"\x01" +
          insert(0, gate) + cmd("EnableAutoTakeUndoRedoSnapshot") + b"\x00" + insert(0, head) + undo * 2)
    write(t, "scenes", b"\x62" + cmd("RenameScene") + b"\x01\x04" + cmd("SetFxParameterForScene") + b"\x00" +
          pos(0) + b"\x00\x09" + cmd("LoadScene") + b"\x01" + cmd("ClearAllScenes") + insert(0, drive) + undo)
    write(t, "clear", b"\x0d" + cmd("ClearSigpath") + undo + redo + cmd("ClearSigpath"))
    write(t, "favourites", b"\x01" + cmd("SetFxFavorite") + b"\x00\x00\x00\x00" + cmd("GetAllPedalList") +
          cmd("SetPedalFavorite") + b"\x01\x01\x03\x00" + cmd("GetAllAmpList"))

def midi_seeds():
    # First byte even: host MIDI, then operations (the op byte modulo 10 picks one); odd: the
    # device's packets (modulo 8). A number n of 0..127 is written 0x80 | n.
    t = "midi_fuzz"

    def n(v):
        return 0x80 | v

    def feed(*messages):
        out = [0x00, len(messages) - 1]
        for m in messages:
            out += ([0x80 | (len(m) // 3)] if len(m) > 4 else [len(m)]) + list(m)
        return out

    tuner, ch2, amp1, scene1 = 9, 7, 4, 13
    cc_map = ([0x03, n(7), tuner, 0x03, n(1), ch2, 0x23, n(5), amp1, 0x03, n(20), scene1] +
              feed([0xB0, 7, 0x7F], [0xC0, 5], [0xB1, 1, 0x40], [0xB0, 20, 0]) + [0x08] + feed([0xB0, 7, 0]))
    write(t, "cc-map", bytes([0] + cc_map))
    goto = [0x33, n(3), 0x01, ord("b")] + feed([0xC0, 3]) + [0x08]
    write(t, "preset-goto", bytes([0] + goto))
    learn = [0x06] + feed([0xC0, 1], [0xB0, 0x15, 0x40]) + feed([0xB0, 0x15, 0x40]) + [0x06] + feed([0xB0])
    write(t, "learn", bytes([0] + learn))
    doc = json.dumps({"enabled": 1, "listen_channels": [1, 2], "control_number": {"007": ["utility.tuner"], "200": ["x"]},
                      "program_change": {"3": [{"behavior": "preset.goto", "bank_id": "b", "preset_id": "p1"}]}},
                     separators=(",", ":")).encode()
    write(t, "map-file", bytes([0, 0x07, len(doc)]) + doc + bytes(feed([0xC0, 3], [0xB0, 7, 1], [0xB2, 7, 1]) + [0x08]))
    sysex = [0xF0, 0x7E, 0x7F, 0x06, 0x01] + [0x11] * 43 + [0xF7]
    write(t, "sysex-running", bytes([0] + feed(sysex[:48], [0x07, 0x40], [0xB0], [0xF8], [0x90, 0x3C, 0x64]) +
                                    feed(sysex[:30], [0xFF, 0x2F, 0x00], [0xB0, 0x90, 0x40])))
    # SetCcNumber: effect 0, knob 2 (then its power) on controller 7; NewAssignment; SelectChannel.
    set_cc = [0x04, 7, 0, 0, n(7), 0, n(0), 0x00, 0, n(2)] + [0x04, 7, 1, 0, n(7), 0, n(0), 0x01]
    new_cc = [0x04, 0, 0x00, tuner, 0, n(9), 0, n(0), n(0), n(9), 0, 0]
    channels = [0x04, 5, 3, n(1), n(3), 0x21]
    write(t, "commands", bytes([0] + set_cc + new_cc + channels + feed([0xB0, 7, 0x64], [0xB2, 9, 1]) +
                               [0x04, 4] + feed([0xB0, 9, 1]) + [0x08]))

    def fields(category, kind, count, seq, payload=b""):
        body = [category, kind, count, seq] + list(payload)
        return body + [0] * (20 - len(body))

    plug = [0x00]
    report = [0x02] + fields(5, 0x50, 1, 2, b"\x55")
    text = [0x02] + fields(125, 0x50, 16, 4, b"OVK-0001") + [0x02] + fields(126, 0x50, 127, 5, b"1.2.3")
    write(t, "device-reports", bytes([1] + plug + report + text))
    reply = [0x05, 0x02] + fields(2, 0x20, 0, 0) + [0x07, 0x05, 0x06, 0x80, 0x07]
    write(t, "device-requests", bytes([1] + plug + reply + [0x05, 0x00, 0x05, 0x10, 0x07]))
    raw = [0x12, 23] + [0xF0, 0x15] + [0] * 21 + [0x12, 24, 0xF0, 0x15, 5, 0x50, 1, 1, 2] + [0] * 16 + [0xF7]
    write(t, "device-malformed", bytes([1] + plug + raw + [0x42] + fields(5, 0x50, 1, 2, b"\x55") + [4, 0x80] +
                                       [0x82] + fields(5, 0x50, 1, 2, b"\x55") + [2]))
    commands = [0x01, 3, 64, 0x01, 2, 0, 0x01, 14, 0, 0x01, 5, 7, 0x40, 0x01, 4, 0x10, 0x00, 0x06, 0xFF, 0x07]
    write(t, "device-commands", bytes([1] + plug + commands))


if __name__ == "__main__":
    pipe_seeds()
    json_seeds()
    icon_seeds()
    wav_seeds()
    model_docs_seeds()
    command_seq_seeds()
    midi_seeds()
