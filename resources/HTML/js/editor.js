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

  function renderPresets() {
    var banksSel = document.getElementById("banks");
    var list = document.getElementById("presets");
    var banks = call("RuvoPresets.GetBanksList");
    banksSel.textContent = "";
    if (!banks || !banks.length) { empty(list, "no presets yet"); return; }
    banks.forEach(function (b) { var o = el("option", "", b.name || b.id); o.value = b.id; banksSel.appendChild(o); });
    function showBank() {
      var presets = call("RuvoPresets.GetPresetsList", { bankId: banksSel.value });
      if (!presets || !presets.length) { empty(list, "empty bank"); return; }
      list.textContent = "";
      presets.forEach(function (p) {
        var li = el("li", "", p.name || p.id);
        li.addEventListener("click", function () {
          call("RuvoPresets.LoadPresetByBankIdAndPresetId", { bankId: banksSel.value, presetId: p.id });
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

  function renderAll() { renderSigpath(); renderParams(); renderPresets(); renderScenes(); }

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
        case "onUpdateSigpath": renderSigpath(); renderParams(); break;
        case "updateCurrentPresetName": renderPresets(); break;
        case "audioProcessor.BpmDidChanged": document.getElementById("bpm").textContent = data + " BPM"; break;
        case "ShowAlertMessage": showAlert(data && data.message); break;
        case "RuvoSigPath.CanUndoRedo":
          document.getElementById("undo").disabled = !(data && data.undo_count > 0);
          document.getElementById("redo").disabled = !(data && data.redo_count > 0);
          break;
        case "openWindow": renderAll(); break;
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
    renderAll();
    call("Native.WebviewInited");
    log("JS_OV_LOG", "editor page ready");
  });
})();
