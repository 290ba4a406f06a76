// MIDI from outside: the first input byte picks the host's MIDI into the rig (the global map, its
// behaviours, learn, the page's MIDI commands and an effect's controller map) or the foot
// controller's system-exclusive packets through the device link. Neither crashes nor hangs; every
// value that reaches a parameter is finite and in range; a saved map reads back the same; a
// malformed packet is neither decoded nor acknowledged; replies go to the requests they answer.
#include "FuzzDriver.h"

#include "app/JsonSafe.h"
#include "app/TextUtils.h"
#include "engine/CFx.h"
#include "engine/CFxMidiDeco.h"
#include "midi/Behaviors.h"
#include "midi/MessageNotify.h"
#include "midi/MidiNativeCommandHandler.h"
#include "midi/RigMidiProcessor.h"
#include "midi/device/Kest.h"
#include "midi/device/KestNativeCommandHandler.h"
#include "midi/device/SysexProtocol.h"
#include "plugin/HostEventQueue.h"
#include "tests/support/NullSigPath.h"

#include <json/json.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A cursor that turns the input into decisions. Reading past the end never fails: byte() gives 0
// and bytes() gives what is left, so any input decodes to some run of operations, and the same
// bytes decode to the same run. The buffer is borrowed and must outlive the reader.
struct Reader {
  const uint8_t* d;
  size_t n;
  size_t at = 0;
  bool more() const { return at < n; }
  uint8_t byte() { return at < n ? d[at++] : 0; }
  std::vector<uint8_t> bytes(size_t k) {
    // at never passes n, so the unsigned subtraction cannot wrap.
    k = std::min(k, n - at);
    std::vector<uint8_t> out(d + at, d + at + k);
    at += k;
    return out;
  }
  std::string text(size_t k) {
    const auto b = bytes(k);
    return std::string(b.begin(), b.end());
  }
  // A signed number with edge values now and then.
  int number() {
    // The top three bits choose the kind: 0x05 gives -1, 0x25 gives 133, 0x41 gives -15000 and
    // 0x85 gives 5. Five of the eight patterns land in 0..127; an exhausted reader gives -1.
    const uint8_t b = byte();
    switch (b >> 5) {
    case 0: return -1;
    case 1: return 128 + (b & 0x1F);
    case 2: return (b & 0x1F) * 1000 - 16000;
    default: return b & 0x7F;
    }
  }
};

// Global and writable: mkdtemp fills in the name, and the exit handler, which cannot capture
// anything, reads it from here.
char gScratch[] = "/tmp/ov-midi-fuzz-XXXXXX";

// Made at the first use, removed at exit.
const fs::path& scratch() {
  static const fs::path dir = [] {
    if (!mkdtemp(gScratch)) ovfuzz::finding("no scratch folder");
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(gScratch, ec);
    });
    return fs::path(gScratch);
  }();
  return dir;
}

// ---- host MIDI

// A chain effect whose parameters record what reaches them.
class RecordingFx : public CFx {
public:
  RecordingFx() : CFx(nullptr, nullptr) {}
  int getNumParameters() override { return 8; }
  void setParameter(int, float v) override {
    // isfinite is needed beside the range test, because NaN compares false with both bounds.
    if (!std::isfinite(v) || v < 0.f || v > 1.f) ovfuzz::finding("a controller set a parameter outside 0..1");
  }
};

class FuzzSigPath : public testsupport::NullSigPath {
public:
  std::vector<std::unique_ptr<CFxMidiDeco>> decos;
  // Plain pointers to the effects, in the same order as decos; they rely on the deco at that
  // position holding the shared pointer it was given.
  std::vector<RecordingFx*> own;
  FuzzSigPath() {
    for (int i = 0; i < 3; ++i) {
      auto fx = std::make_shared<RecordingFx>();
      own.push_back(fx.get());
      decos.push_back(std::make_unique<CFxMidiDeco>(fx, ""));
    }
  }
  // Gives null for an index out of range, and every caller tests for it. commandParams produces
  // indexes 0 to 3 while three effects exist, so 3 takes the null path.
  CFxMidiDeco* at(const ov::FxIndex& i) {
    return i.index >= 0 && size_t(i.index) < decos.size() ? decos[size_t(i.index)].get() : nullptr;
  }
  // As the live path does it: -1 clears the knob's controller.
  void SetupMidi(const ov::FxIndex& i, int parameter, int controller) override {
    if (auto* d = at(i)) {
      if (controller == -1)
        d->clearMidiForParam(parameter);
      else
        d->setMidiForParam(controller, parameter);
    }
  }
  bool CheckAndSetAutomation(int slot, const ov::FxIndex& i, int knob) override {
    if (auto* d = at(i); d && slot >= 0 && slot < ICFxMidi::kAutomationSlots) {
      d->setAutomationForParam(slot, knob);
      return true;
    }
    return false;
  }
  float GetFirstAutomationValue(int) override { return 0.5f; }
  // What the live path does with a controller the map passed on, telling what it moved.
  void applyController(int controller, int value, ov::midi::MessageNotifyData& moved) {
    for (size_t k = 0; k < decos.size(); ++k) {
      decos[k]->processMidiEx(controller, value, own[k]);
      for (int p : decos[k]->parameterIndexesOfMidi(controller)) moved.updateParam({0, 0, int(k)}, p, 0.f);
    }
  }
};

class FuzzHost : public IMidiHost {
public:
  FuzzSigPath path;
  bool tuner = false;
  // Loading any other id is a finding. The generators name these two on purpose, p1 in
  // commandParams and p2 in hostMidi, so that loads which should succeed are reached as well.
  std::set<std::string> presets{"p1", "p2"};
  ov::zema::IRuvoSigPath* sigPath() override { return &path; }
  bool isTunerOn() override { return tuner; }
  void tunerOn() override { tuner = true; }
  void tunerOff() override { tuner = false; }
  void setSplitterParams(int knob, float v) override {
    if (knob < 0 || knob > 1) ovfuzz::finding("a splitter knob outside 0..1");
    if (!std::isfinite(v) || v < 0.f || v > 1.f) ovfuzz::finding("a splitter value outside 0..1");
  }
  bool hasPreset(const std::string& id) override { return presets.count(id) > 0; }
  void loadPresetByUuid(const std::string& id) override {
    if (!presets.count(id)) ovfuzz::finding("a preset no bank holds was loaded");
  }
};

// The page's side: events go through the notify queue, delivered in passes as the page gets them.
struct FuzzLink : ov::plugin::IEditorLink, IMidiEditor {
  bool accepting = true;
  size_t messages = 0;
  // Must stay declared before delivery: members are initialised in declaration order, and
  // delivery's constructor is handed this one.
  ov::midi::MessageNotifyData data;
  ov::midi::MessageNotifyThread delivery;
  explicit FuzzLink(ov::midi::MessageNotifyThread::SigPathSource sigPath)
      : delivery(data, [](const std::string& script) {
          // 22 is the length of the prefix; a shorter script compares unequal and is reported too.
          if (script.compare(0, 22, "Native.onNativeNotify(") != 0 || !ov::isValidUtf8(script))
            ovfuzz::finding("a page script of another shape");
        }, std::move(sigPath)) {}
  void notifyBpmChanged(float) override {}
  void processMidiAndNotify(int, int) override {}
  void channelCountChanged(int) override {}
  void insertMessage(std::shared_ptr<ov::midi::OVMessage> m) override {
    if (!m || m->getData().empty()) ovfuzz::finding("an empty page event");
    // The page script is built from it as UTF-8 text.
    if (!ov::isValidUtf8(m->getData())) ovfuzz::finding("a page event that is not UTF-8");
    ++messages;
    data.insertMessage(std::move(m));
  }
  bool acceptsEvents() const override { return accepting; }
};

// Each name must be one the command handler knows, since hostMidi reports a failed lookup as a
// finding.
const char* const kCommands[] = {"NewAssignment", "DeleteAssignment", "UpdateAssignment", "Enable", "Disable",
                                 "SelectChannel", "StartMIDILearn", "SetCcNumber", "UpdateFxAssignments",
                                 "SetAutomationProgramNumber", "QueryGlobalSetting", "QueryFxAssignments"};

// Gives one number in different JSON forms: 5 may come out as 5, "5", 5.5, null or 5.0. Both bytes
// are read before the choice, so the null form uses up as much input as the others.
Json::Value numberValue(Reader& r) {
  const uint8_t k = r.byte();
  const int n = r.number();
  switch (k % 5) {
  case 0: return Json::Value(n);
  case 1: return Json::Value(std::to_string(n));
  case 2: return Json::Value(n + 0.5);
  case 3: return Json::Value();
  default: return Json::Value(double(n));
  }
}

// Most first bytes, those below 0xE0, pick a registered kind. 0xE0 to 0xEF give "switch." with up
// to seven raw bytes, and the rest up to eleven raw bytes, which need not be UTF-8; hostMidi's
// save check has to allow for such text.
std::string behaviourName(Reader& r) {
  const auto& kinds = ov::midi::behaviorKinds();
  const uint8_t b = r.byte();
  if (b < 0xE0) return kinds[b % kinds.size()].first;
  if (b < 0xF0) return "switch." + r.text(r.byte() % 8);
  return r.text(r.byte() % 12);
}

Json::Value commandParams(const std::string& cmd, Reader& r) {
  Json::Value p(Json::objectValue);
  if (cmd == "NewAssignment" || cmd == "DeleteAssignment" || cmd == "UpdateAssignment") {
    // One byte steers three choices: 0xC0 is 192, divisible by 3, so the type is "cc"; its bit
    // 0x80 selects preset.goto and its bit 0x40 the existing preset p1.
    const uint8_t t = r.byte();
    p["type"] = t % 3 == 0 ? "cc" : t % 3 == 1 ? "pc" : "x";
    p["behavior"] = (t & 0x80) ? Json::Value("preset.goto") : Json::Value(behaviourName(r));
    p["control_number"] = numberValue(r);
    p["pc_number"] = numberValue(r);
    p["old_number"] = Json::Value(r.number());
    p["new_number"] = Json::Value(r.number());
    p["bank_id"] = r.text(r.byte() % 4);
    p["preset_id"] = (t & 0x40) ? Json::Value("p1") : Json::Value(r.text(r.byte() % 4));
  } else if (cmd == "SelectChannel") {
    p = Json::Value(Json::arrayValue);
    // Up to 17 entries, one more than MIDI has channels, and the numbers may be negative or far
    // too large.
    for (int i = 0, k = r.byte() % 18; i < k; ++i) p.append(r.number());
  } else if (cmd == "SetCcNumber" || cmd == "SetAutomationProgramNumber" || cmd == "QueryFxAssignments") {
    p["effect_index"]["index"] = r.byte() % 4;
    p["cc_number"] = numberValue(r);
    p["program_number"] = numberValue(r);
    p["knob_index"] = (r.byte() & 1) ? Json::Value(ICFxMidi::POWER_PARAM_INDEX) : numberValue(r);
  } else if (cmd == "UpdateFxAssignments") {
    p["index"]["index"] = r.byte() % 4;
    p["power"]["control_number"] = numberValue(r);
    p["power"]["automation_parameter"] = numberValue(r);
    for (int i = 0, k = r.byte() % 4; i < k; ++i) {
      Json::Value e;
      e["control_number"] = numberValue(r);
      e["automation_parameter"] = numberValue(r);
      // append turns the missing member into an array; with k = 0 "parameters" stays absent, which
      // the handler has to accept as well.
      p["parameters"].append(e);
    }
  }
  return p;
}

// Host MIDI as the processor takes it: the block's buffer into the queue (too long is dropped),
// out again into the batch the map reads.
void feedHostMidi(Reader& r, ov::midi::RigMidiProcessor& rig) {
  juce::MidiBuffer block;
  for (int k = 0, count = 1 + r.byte() % 8; k < count && r.more(); ++k) {
    const uint8_t len = r.byte();
    // Mostly channel messages; sometimes long system-exclusive ones.
    const size_t n = (len & 0x80) ? size_t(len & 0x7F) * 3 : size_t(len % 5);
    auto bytes = r.bytes(n);
    if (bytes.empty()) continue;
    block.addEvent(bytes.data(), int(bytes.size()), k);
  }
  // Static, so it lives on between inputs; the pop loop below empties it, and no event of one call
  // reaches the next.
  static ov::plugin::HostEventQueue queue(64);
  for (const auto meta : block) {
    // Has to come before the memcpy, which copies numBytes without a check of its own.
    if (meta.numBytes <= 0 || meta.numBytes > ov::plugin::HostEvent::kMaxMidiBytes) {
      queue.countDropped();
      continue;
    }
    ov::plugin::HostEvent e;
    e.size = uint8_t(meta.numBytes);
    e.samplePosition = meta.samplePosition;
    std::memcpy(e.bytes, meta.data, size_t(meta.numBytes));
    queue.push(e);
  }
  juce::MidiBuffer batch;
  ov::plugin::HostEvent e;
  while (queue.pop(e)) batch.addEvent(e.bytes, e.size, e.samplePosition);
  (void)queue.takeDropped();
  rig.processMidi(batch);
}

// Builds a fresh host, link and rig for each input and runs up to 64 operations on them. State
// carries over between operations, so a map edited by one is used by the host MIDI, saves and
// reloads that follow. The checks sit partly in the callbacks and partly in the save operation.
void hostMidi(Reader& r) {
  auto owned = std::make_unique<FuzzHost>();
  // Taken before ownership moves into the rig; valid as long as the rig lives.
  FuzzHost& host = *owned;
  FuzzLink link([&host] { return host.sigPath(); }); // outlives the behaviours made for it
  ov::midi::RigMidiProcessor rig(std::move(owned));
  const fs::path file = scratch() / "midi.json";
  std::error_code ec;
  // A map left by an earlier input would make the result depend on more than this input's bytes.
  fs::remove(file, ec);
  for (const auto& [id, create] : ov::midi::behaviorKinds())
    rig.registerBehaviour({id, ov::plugin::BehaviourArgs::None}, &link);
  rig.setMidiLearnCallback([&](const juce::MidiMessage& m) {
    const uint8_t* d = m.getRawData();
    // The mask drops the channel, so 0xB0 to 0xBF all count as controllers. The size test comes
    // first because d[0] is read after it.
    if (m.getRawDataSize() < 1 || (d[0] & 0xF0) != 0xB0) ovfuzz::finding("learn was handed a message not a controller");
    if (m.getRawDataSize() >= 2 && d[1] > 127) ovfuzz::finding("learn was handed a controller number above 127");
    // Ends learning from inside its own callback, so the rig is re-entered while it is still
    // handling the message.
    rig.endMidiLearn();
  });
  rig.setFxMidiCallback([&](int c, int v) {
    if (c < 0 || c > 127 || v < 0 || v > 127) ovfuzz::finding("a controller or value outside 0..127");
    host.path.applyController(c, v, link.data);
  });
  rig.loadSetting(file.string());
  MidiProcessor& mp = rig.processor();
  MidiNativeCommandHandler commands(mp, rig.host(), {});
  Json::Value ignored;

  for (int ops = 0; r.more() && ops < 64; ++ops) {
    // op % 10 picks the operation, while bits 0x10 and 0x20 pick variants within it. For 0x17,
    // which is 23, the operation is 3 and bit 0x10 selects the preset.goto form with a random
    // preset id.
    const uint8_t op = r.byte();
    switch (op % 10) {
    case 0:
    case 1:
    case 2:
      feedHostMidi(r, rig);
      // Delivers what the block queued, so its page scripts are checked before the next operation
      // changes the state.
      link.delivery.deliverPass();
      break;
    case 3: {
      const int number = r.number();
      const std::string b = behaviourName(r);
      if (op & 0x10) {
        Json::Value goto_(Json::objectValue);
        goto_["behavior"] = "preset.goto";
        goto_["bank_id"] = r.text(r.byte() % 4);
        goto_["preset_id"] = (op & 0x20) ? std::string("p2") : r.text(r.byte() % 4);
        mp.AddPcHandler(number, goto_);
      } else if (op & 0x20) {
        mp.AddPcHandler(number, Json::Value(b));
      } else {
        mp.AddCcHandler(number, Json::Value(b));
      }
      break;
    }
    case 4:
    case 5: {
      const std::string cmd = kCommands[r.byte() % (sizeof kCommands / sizeof *kCommands)];
      Json::Value result;
      if (!commands.processCommand(cmd, commandParams(cmd, r), result))
        ovfuzz::finding("a listed command was not found");
      break;
    }
    case 6:
      if (op & 0x10)
        rig.endMidiLearn();
      else
        mp.startMidiLearn();
      // Stays in force until the next operation of this kind: with bit 0x20 clear the page refuses
      // events in between.
      link.accepting = (op & 0x20) != 0;
      break;
    case 7: {
      // The map on disk, as another instance or an older version left it.
      const std::string text = r.text(r.byte());
      std::FILE* f = std::fopen(file.c_str(), "wb");
      if (!f) ovfuzz::finding("the scratch map cannot be written");
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
      rig.loadSetting(file.string());
      // Removes whatever else lies beside the map after loading, so that the scratch folder does
      // not fill up over many inputs.
      for (auto& e : fs::directory_iterator(scratch(), ec))
        if (e.path() != file) fs::remove(e.path(), ec);
      break;
    }
    case 8: {
      // A saved map reads back to the same document and tables. The writer refuses a key that
      // is not UTF-8 and writes such text values as replacement characters.
      const Json::Value before = mp.setting();
      if (ov::json::hasUnwritableKey(before)) {
        if (mp.SaveSetting()) ovfuzz::finding("a map with an unwritable key was saved");
        break;
      }
      if (!mp.SaveSetting()) ovfuzz::finding("the map was not saved");
      // Such text is saved in altered form, so the comparison below would report a difference that
      // is expected.
      if (ov::json::hasTextNotUtf8(before)) break;
      // Behaviour counts for all 128 numbers are taken before the reload, because equal documents
      // alone would not show that the tables built from them are equal.
      std::vector<size_t> cc, pc;
      for (int i = 0; i < 128; ++i) {
        cc.push_back(mp.ccBehaviorCount(i));
        pc.push_back(mp.pcBehaviorCount(i));
      }
      rig.loadSetting(file.string());
      if (mp.setting() != before) ovfuzz::finding("a saved map reads back different");
      for (int i = 0; i < 128; ++i)
        if (mp.ccBehaviorCount(i) != cc[size_t(i)] || mp.pcBehaviorCount(i) != pc[size_t(i)])
          ovfuzz::finding("a saved map reads back with other behaviours");
      if (mp.isChanged()) ovfuzz::finding("a map read back counts as changed");
      break;
    }
    default: {
      const int number = r.number();
      if (op & 0x10)
        mp.DeleteCcHandler(number, Json::Value(behaviourName(r)));
      else
        commands.processCommand("DeleteAssignment", commandParams("DeleteAssignment", r), ignored);
      break;
    }
    }
  }
  // Nothing of the run is left for the next one.
  rig.endMidiLearn();
  rig.saveIfChanged();
}

// ---- the device's packets

class FakeDevice : public IDevicePorts {
public:
  bool plugged = false;
  bool failOutput = false;
  // The number of other MIDI ports listed before the device: at 2, the names "Midi Through 0" and
  // "Midi Through 1" come first and the device opens only at index 2.
  int position = 0;
  // Set by openInput and not cleared on stop, so it may be stale; devicePackets tests started
  // before using it.
  IMidiByteReceiver* receiver = nullptr;
  bool started = false;
  std::vector<std::vector<uint8_t>> sent;

  std::vector<std::string> audioInputNames() override { return audio(); }
  std::vector<std::string> audioOutputNames() override { return audio(); }
  std::vector<std::string> midiInputNames() override { return midi(); }
  std::vector<std::string> midiOutputNames() override { return midi(); }
  std::unique_ptr<IDeviceMidiInput> openInput(int pos, IMidiByteReceiver* r) override;
  std::unique_ptr<IDeviceMidiOutput> openOutput(int pos) override;

private:
  std::vector<std::string> audio() const {
    std::vector<std::string> n{"Built-in Audio"};
    if (plugged) n.push_back("Orvane Kest");
    return n;
  }
  std::vector<std::string> midi() const {
    std::vector<std::string> n;
    for (int i = 0; i < position; ++i) n.push_back("Midi Through " + std::to_string(i));
    if (plugged) n.push_back("Orvane Kest");
    return n;
  }
};

struct DevInput : IDeviceMidiInput {
  explicit DevInput(FakeDevice& d) : dev(d) {}
  // Stopping here clears started when the input is dropped, which keeps later packets from going
  // to a receiver that is no longer listening.
  ~DevInput() override { stop(); }
  void start() override { dev.started = true; }
  void stop() override { dev.started = false; }
  FakeDevice& dev;
};
struct DevOutput : IDeviceMidiOutput {
  explicit DevOutput(FakeDevice& d) : dev(d) {}
  void send(const uint8_t* data, size_t size) override {
    // parse alone is not enough: the size must match exactly, so a packet with trailing bytes is
    // reported too.
    ovsysex::MessagePacket p;
    if (!ovsysex::parse(data, size, p) || size != ovsysex::kPacketSize)
      ovfuzz::finding("the plug-in sent a malformed packet");
    dev.sent.emplace_back(data, data + size);
  }
  FakeDevice& dev;
};

std::unique_ptr<IDeviceMidiInput> FakeDevice::openInput(int pos, IMidiByteReceiver* r) {
  // An index from an outdated port list opens nothing, as the device may have moved or gone since
  // the names were read.
  if (!plugged || pos != position) return nullptr;
  receiver = r;
  return std::make_unique<DevInput>(*this);
}
std::unique_ptr<IDeviceMidiOutput> FakeDevice::openOutput(int pos) {
  if (!plugged || pos != position || failOutput) return nullptr;
  return std::make_unique<DevOutput>(*this);
}

// Judges a packet without using the protocol code under test. The size check must stay first,
// since the others index up to 23. Bytes 1 to 22 must be below 0x80 and add up to a multiple of
// 128: if the first 21 of them sum to 300, the last must be 84. A longer buffer is judged by its
// first 24 bytes.
bool wellFormed(const std::vector<uint8_t>& b) {
  if (b.size() < ovsysex::kPacketSize || b[0] != 0xF0 || b[1] != 0x15 || b[23] != 0xF7) return false;
  unsigned sum = 0;
  for (size_t i = 1; i <= 22; ++i) {
    if (b[i] & 0x80) return false;
    sum += b[i];
  }
  return sum % 128 == 0;
}

struct PageSink {
  std::vector<Json::Value> events;
  void operator()(const std::string& script) {
    static const std::string head = "Native.onNativeNotify(";
    // An empty script already fails the comparison, so back() is never called on one.
    if (script.compare(0, head.size(), head) != 0 || script.back() != ')')
      ovfuzz::finding("a page script of another shape");
    if (!ov::isValidUtf8(script)) ovfuzz::finding("a page script that is not UTF-8");
    const size_t comma = script.find(',');
    if (comma == std::string::npos) ovfuzz::finding("a page script without a payload");
    Json::Value v;
    Json::CharReaderBuilder b;
    std::unique_ptr<Json::CharReader> reader(b.newCharReader());
    // Leaves out the closing parenthesis: in a script of 30 characters with the comma at 24, the
    // payload is the four characters 25 to 28.
    const std::string payload = script.substr(comma + 1, script.size() - comma - 2);
    std::string errs;
    if (!reader->parse(payload.data(), payload.data() + payload.size(), &v, &errs) || !v.isObject())
      ovfuzz::finding("a page payload that does not read");
    events.push_back(v);
  }
};

struct Request {
  int seq = 0;
  int replies = 0, timeouts = 0;
  bool answerable = false; // a reply with its sequence came after it was sent
  bool replaced = false;
};

void devicePackets(Reader& r) {
  // The sequence counter is shared state outside this function; starting it afresh makes an input
  // give the same numbers in every run.
  ovsysex::resetSequence();
  // Simulated time, which moves only in operation 6, so timeouts depend on the input and not on
  // the machine. KestManager's clock reads it by reference, so it is declared first and destroyed
  // last.
  int64_t clock = 1000;
  auto ports = std::make_unique<FakeDevice>();
  FakeDevice& dev = *ports;
  auto kest = std::make_unique<KestManager>(std::move(ports), [&clock] { return clock; });
  PageSink sink;
  auto page = std::make_unique<KestNativeCommandHandler>(*kest, [&sink](const std::string& s) { sink(s); });
  OVSysexHandler& sysex = kest->commands().sysex();
  // Each request has its own allocation because the callbacks keep its address, which must survive
  // growth of the vector.
  std::vector<std::unique_ptr<Request>> requests;
  const std::vector<std::string> names = page->commandNames();

  for (int ops = 0; r.more() && ops < 96; ++ops) {
    const uint8_t op = r.byte();
    switch (op % 8) {
    case 0:
      dev.plugged = (op & 0x10) == 0;
      dev.failOutput = (op & 0x20) != 0;
      if (op & 0x40) dev.position = (dev.position + 1) % 3;
      // Runs after the port changes above, so one step sees plugging, a failing output and a new
      // position together.
      kest->connection().discoveryStep();
      break;
    case 1: {
      Json::Value result;
      const std::string& name = names[r.byte() % names.size()];
      const uint8_t k = r.byte();
      // All four forms are built and k % 4 picks one: k = 200 gives the integer 136, beyond a
      // seven-bit value.
      const Json::Value values[] = {Json::Value(int(k) - 64), Json::Value(k / 3.0), Json::Value(), Json::Value("7")};
      const Json::Value& p = values[k % 4];
      page->processCommand(name, p, result);
      break;
    }
    case 2:
    case 3:
    case 4: {
      // A packet from the device: raw bytes, or a sealed one of the protocol with any fields.
      std::vector<uint8_t> b;
      if (op & 0x10) {
        b = r.bytes(r.byte() % 40);
      } else {
        ovsysex::MessagePacket p;
        p.bytes[0] = 0xF0;
        p.bytes[1] = 0x15;
        for (size_t i = 2; i < 23; ++i) p.bytes[i] = (i == 4) ? 0 : uint8_t(r.byte() & 0x7F);
        // Forces the report type that the check below allows to reach the page, keeping the low
        // four bits: 0x23 becomes 0x53. Random bytes alone would seldom hit it.
        if (op & 0x20) p.bytes[3] = uint8_t(0x50 | (p.bytes[3] & 0x0F));
        p.bytes[23] = 0xF7;
        // Must follow the last field written, or the checksum would not cover it; the damage done
        // below comes after it on purpose.
        ovsysex::sealChecksum(p);
        b.assign(p.bytes.begin(), p.bytes.end());
        // The mask is 1 to 255 and never 0, so the byte really changes and wellFormed no longer
        // accepts the packet.
        if (op & 0x40) b[r.byte() % b.size()] ^= uint8_t(1 + r.byte() % 0xFF);
        // Drops the last byte, leaves the length alone or adds a zero byte.
        if (op & 0x80) b.resize(b.size() - 1 + r.byte() % 3);
      }
      if (!dev.started || !dev.receiver || b.empty()) break;
      const bool good = wellFormed(b);
      const size_t sentBefore = dev.sent.size(), eventsBefore = sink.events.size();
      // Exactly the packet's bytes, so that a read past them is caught.
      std::unique_ptr<uint8_t[]> exact(new uint8_t[b.size()]);
      std::memcpy(exact.get(), b.data(), b.size());
      dev.receiver->handleIncomingMidi(exact.get(), b.size());
      // good is tested first because a malformed packet may be too short to have a byte 3.
      const bool reply = good && (b[3] & 0x20);
      if (!good && (dev.sent.size() != sentBefore || sink.events.size() != eventsBefore))
        ovfuzz::finding("a malformed packet was decoded or acknowledged");
      if (good && !reply && dev.sent.size() != sentBefore + 1) ovfuzz::finding("a device packet was not acknowledged once");
      if (reply && dev.sent.size() != sentBefore) ovfuzz::finding("a reply was acknowledged");
      if (good && !reply) {
        // back() has an element here: the check above has established that this packet was
        // acknowledged exactly once.
        const auto& ack = dev.sent.back();
        if (ack[2] != b[2] || ack[6] != b[6]) ovfuzz::finding("an acknowledgement of another packet");
        if (sink.events.size() > eventsBefore + 1) ovfuzz::finding("one packet told the page twice");
        if (sink.events.size() == eventsBefore + 1) {
          const Json::Value& ev = sink.events.back();
          if ((b[3] & 0x70) != 0x50) ovfuzz::finding("a packet not a report was decoded");
          for (const auto& member : ev.getMemberNames()) {
            const Json::Value& v = ev[member];
            if (v.isInt() && (v.asInt() < 0 || v.asInt() > 127)) ovfuzz::finding("a reported value outside 0..127");
            if (v.isString()) {
              // Byte 5 is the text length, capped at the 16 bytes from 7 to 22: a length of 40
              // still compares 16 and stops before the end byte.
              const size_t n = std::min<size_t>(b[5], 16);
              if (v.asString() != std::string(b.begin() + 7, b.begin() + 7 + long(n)))
                ovfuzz::finding("a text report is not the packet's text");
            }
          }
        }
      }
      // The low three bits of byte 6 name the request, so 0x0B answers sequence 3. Marking after
      // delivery is early enough, because the replies are compared with this flag only at the end
      // of the operation.
      if (reply)
        for (auto& q : requests)
          if (q->seq == (b[6] & 0x07) && !q->replaced) q->answerable = true;
      break;
    }
    case 5: {
      const bool open = sysex.portsOpen();
      auto q = std::make_unique<Request>();
      Request* raw = q.get();
      q->seq = ovsysex::nextSequence();
      if (!open) {
        // With closed ports no request is made, and the counter starts over instead of keeping the
        // number just drawn.
        ovsysex::resetSequence();
        break;
      }
      // Sequence numbers come round again, so an older request with the same one can no longer
      // claim a later reply. The new request is not in the list yet and so is not marked itself.
      for (auto& old : requests)
        if (old->seq == q->seq) old->replaced = true;
      OVMessageCallbackObj a;
      // Captures the plain pointer and not q, which is moved into the list below; the object stays
      // where it is.
      a.onReply = [raw] { ++raw->replies; };
      a.onTimeout = [raw] { ++raw->timeouts; };
      sysex.SendMessage(ovsysex::makeRequest(ovsysex::kTone, uint8_t(q->seq)), a);
      requests.push_back(std::move(q));
      break;
    }
    case 6:
      // Moves time forward by up to 5100 before polling, so that waiting requests can fall due in
      // this very poll.
      clock += int64_t(r.byte()) * 20;
      sysex.poll();
      break;
    default:
      sysex.poll();
      break;
    }
    // Checked after every operation, so the saved input stops at the step that broke the rule.
    for (auto& q : requests) {
      if (q->replies > 1 || q->timeouts > 1) ovfuzz::finding("a request's action ran twice");
      if (q->replies && !q->answerable) ovfuzz::finding("a request took a reply to another");
    }
  }
  page.reset();
  // Must run while requests is alive: that list is destroyed before kest, and the callbacks of
  // anything still pending point into it. Afterwards each request must have had a reply or a
  // timeout, including those whose sequence number was taken over.
  sysex.failAllPending();
  for (auto& q : requests)
    if (q->replies + q->timeouts == 0) ovfuzz::finding("a request was neither answered nor timed out");
  if (sysex.pendingCount() != 0) ovfuzz::finding("requests left after all failed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte only selects the half, even for host MIDI and odd for the device; the reader
  // starts at the second.
  Reader r{data + 1, size - 1};
  if (data[0] % 2 == 0)
    hostMidi(r);
  else
    devicePackets(r);
  return 0;
}

OV_FUZZ_MAIN("midi_fuzz", (ovfuzz::Tokens{std::string("\xB0\x07\x40", 3), std::string("\xC0\x05", 2),
                                         std::string("\xF0\x15", 2), std::string("\xF7", 1),
                                         std::string("\x90\x3C\x64", 3), "{\"control_number\": {\"7\": [\"utility.tuner\"]}}",
                                         "\"listen_channels\": [1, 16]", "\"enabled\": 1"}))
