// The editor page: talks to the plug-in only through ObjCCallBack.nativeCommand (synchronous,
// JSON text in and out) and receives events through the global Native object.
(function () {
  "use strict";

  function call(cmd, param) {
    if (typeof window.ObjCCallBack === "undefined") return null;
    var text = window.ObjCCallBack.nativeCommand(cmd, param === undefined ? "" : JSON.stringify(param));
    if (typeof text !== "string" || text === "") return null;
    try { return JSON.parse(text); } catch (e) { return null; }
  }

  function log(type, message) { call("Console.Log", { type: type, message: String(message) }); }

  function el(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  function empty(node, text) { node.textContent = ""; node.appendChild(el("span", "empty", text)); }

  var state = { selected: null, events: [] };

  // The blocks of the live path in order, each with its position ({group, channel, index}).
  function blocksOf(sp) {
    var out = [];
    var groups = sp && sp.iTonesPreset && sp.iTonesPreset.Fxs;
    (groups || []).forEach(function (g, gi) {
      var paths = g.purpose === "dual" ? (g.Fxs || []) : [g.Fxs || []];
      paths.forEach(function (fxs, ci) {
        (fxs || []).forEach(function (fx, i) { out.push({ fx: fx, at: { group: gi, channel: ci, index: i } }); });
      });
    });
    return out;
  }

  function renderSigpath() {
    var list = document.getElementById("sigpath");
    var blocks = blocksOf(call("RuvoSigPath.GetFxs"));
    if (!blocks.length) { empty(list, "no signal path yet"); return; }
    list.textContent = "";
    blocks.forEach(function (b) {
      var li = el("li", b.fx.active === false ? "off" : "", b.fx.displayName || b.fx.descriptor || "effect");
      li.addEventListener("click", function () { state.selected = { index: b.at, fx: b.fx }; renderParams(); });
      list.appendChild(li);
    });
  }

  function renderParams() {
    var box = document.getElementById("params");
    var sel = state.selected;
    document.getElementById("fx-name").textContent = sel ? "— " + (sel.fx.displayName || sel.fx.descriptor || "") : "";
    if (!sel) { empty(box, "select an effect"); return; }
    var info = call("RuvoSigPath.GetFx", { index: sel.index });
    var params = info && info.Fx && info.Fx.Parameters;
    if (!params || !params.length) { empty(box, "no parameters"); return; }
    box.textContent = "";
    params.forEach(function (p) {
      var id = p.index;
      var row = el("div", "param");
      var input = el("input");
      input.type = "range"; input.min = 0; input.max = 1; input.step = 0.001;
      input.value = typeof p.value === "number" ? p.value : 0;
      var out = el("span", "", Number(input.value).toFixed(2));
      input.addEventListener("input", function () {
        out.textContent = Number(input.value).toFixed(2);
        call("RuvoSigPath.SetFxParameter", { index: sel.index, id: String(id), value: Number(input.value) });
      });
      row.appendChild(el("label", "", p.name || ("param " + id)));
      row.appendChild(input);
      row.appendChild(out);
      box.appendChild(row);
    });
  }

  // The native lists come wrapped ({"RuvoBanks": [...]}, {"RuvoPresets": [...]}); anything
  // else reads as an empty list, never as an error that would stop the page.
  function listOf(answer, key) {
    var l = answer && answer[key];
    return Array.isArray(l) ? l : [];
  }

  // A bank is addressed by its position in the menu, a preset by its UUID.
  function bankPosition(bank, i) {
    return typeof bank.display_order === "number" ? bank.display_order : i;
  }

  // A load answers {"result": 0}; the page then shows the new signal path and current preset.
  function loadPreset(bank, presetId, label) {
    var r = call("RuvoPresets.LoadPresetByBankIdAndPresetId", { bank_id: bank, preset_id: presetId });
    if (!r || r.result !== 0) { log("JS_OV_ERR", "preset not loaded: " + (label || presetId)); return false; }
    state.selected = null;
    guarded("signal path", renderSigpath);
    guarded("parameters", renderParams);
    guarded("presets", renderPresets);
    guarded("scenes", renderScenes);
    return true;
  }

  // MIDI behaviours that leave their work to the page.
  function midiTriggered(data) {
    if (!data || data.behavior !== "preset.goto" || !data.param) return;
    // The preset id finds the preset in whatever bank holds it now.
    if (typeof data.param.preset_id === "string" && data.param.preset_id !== "")
      loadPreset(data.param.bank_id, data.param.preset_id, data.param.preset_id);
  }

  function renderPresets() {
    var banksSel = document.getElementById("banks");
    var list = document.getElementById("presets");
    var banks = listOf(call("RuvoPresets.GetBanksList"), "RuvoBanks");
    var current = call("RuvoPresets.GetCurrentBankAndPresetName") || {};
    var previous = banksSel.value;
    banksSel.textContent = "";
    if (!banks.length) { empty(list, "no presets yet"); return; }
    var chosen = null;
    banks.forEach(function (b, i) {
      var pos = String(bankPosition(b, i));
      var o = el("option", "", b.bank_name || ("Bank " + (i + 1)));
      o.value = pos;
      banksSel.appendChild(o);
      if (pos === previous) chosen = pos;
    });
    // Show the bank picked before; else the one holding the current preset.
    if (chosen === null) {
      banks.forEach(function (b, i) {
        if (chosen === null && current.bankName && b.bank_name === current.bankName) chosen = String(bankPosition(b, i));
      });
    }
    if (chosen !== null) banksSel.value = chosen;
    function showBank() {
      var bank = Number(banksSel.value);
      var presets = listOf(call("RuvoPresets.GetPresetsList", { display_order: bank }), "RuvoPresets");
      if (!presets.length) { empty(list, "empty bank"); return; }
      var inCurrentBank = banksSel.options[banksSel.selectedIndex] &&
                          banksSel.options[banksSel.selectedIndex].textContent === current.bankName;
      list.textContent = "";
      presets.forEach(function (p, i) {
        var li = el("li", inCurrentBank && p.preset_name === current.presetName ? "current" : "", p.preset_name || ("Preset " + (i + 1)));
        if (p.preset_uuid) li.dataset.uuid = p.preset_uuid;
        li.addEventListener("click", function () {
          var id = p.preset_uuid || (typeof p.display_order === "number" ? p.display_order : i);
          loadPreset(bank, id, p.preset_name);
        });
        list.appendChild(li);
      });
    }
    banksSel.onchange = showBank;
    showBank();
  }

  function renderScenes() {
    var box = document.getElementById("scenes");
    var count = call("RuvoSigPath.GetSceneCount");
    if (typeof count !== "number" || count <= 0) { empty(box, "no scenes"); return; }
    box.textContent = "";
    for (var i = 0; i < count; i++) {
      (function (i) {
        var b = el("button", "", "Scene " + (i + 1));
        b.addEventListener("click", function () { call("RuvoSigPath.LoadScene", { slotIndex: i }); });
        box.appendChild(b);
      })(i);
    }
  }

  // Each part renders on its own: one that fails is logged and the others still show.
  function guarded(name, render) {
    try { render(); } catch (e) { log("JS_OV_ERR", name + ": " + (e && e.message ? e.message : e)); }
  }

  function renderAll() {
    guarded("signal path", renderSigpath);
    guarded("parameters", renderParams);
    guarded("presets", renderPresets);
    guarded("scenes", renderScenes);
  }

  function showAlert(text) {
    document.getElementById("alert-text").textContent = text;
    document.getElementById("alert").hidden = false;
  }

  // What native code calls.
  window.Native = {
    events: state.events,
    onNativeNotify: function (name, data) {
      state.events.push({ name: name, data: data, argc: arguments.length });
      switch (name) {
        case "onUpdateSigpath": guarded("signal path", renderSigpath); guarded("parameters", renderParams); break;
        case "updateCurrentPresetName": guarded("presets", renderPresets); break;
        case "audioProcessor.BpmDidChanged": document.getElementById("bpm").textContent = data + " BPM"; break;
        case "ShowAlertMessage": showAlert(data && data.message); break;
        case "RuvoSigPath.CanUndoRedo":
          document.getElementById("undo").disabled = !(data && data.undo_count > 0);
          document.getElementById("redo").disabled = !(data && data.redo_count > 0);
          break;
        case "openWindow": renderAll(); break;
        case "MIDIControlTriggered": guarded("MIDI", function () { midiTriggered(data); }); break;
        default: break;
      }
    },
    resolve: function (id, value) { state.events.push({ name: "resolve", data: [id, value] }); },
    promiseAction: function (id, action, value) { state.events.push({ name: "promiseAction", data: [id, action, value] }); },
    keepPromise: function (id) { state.events.push({ name: "keepPromise", data: id }); },
    onCumuloPostMessage: function (m) { state.events.push({ name: "cumulo", data: m }); }
  };

  window.addEventListener("load", function () {
    document.getElementById("alert-close").onclick = function () { document.getElementById("alert").hidden = true; };
    document.getElementById("undo").onclick = function () { call("RuvoSigPath.Undo"); };
    document.getElementById("redo").onclick = function () { call("RuvoSigPath.Redo"); };
    var bridged = typeof window.ObjCCallBack !== "undefined";
    document.getElementById("status").textContent = bridged ? "connected" : "no bridge";
    if (!bridged) return;
    var info = call("DSP.getInfo");
    if (info) document.getElementById("info").textContent = "DSP " + info.revision + " · " + info.date + " " + info.time;
    // The page shows itself even when a part failed to render.
    try { renderAll(); } finally { call("Native.WebviewInited"); }
    log("JS_OV_LOG", "editor page ready");
  });
})();
