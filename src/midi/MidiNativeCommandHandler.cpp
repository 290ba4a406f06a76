/*
 * Turns the page's named MIDI commands into calls on the global MIDI map or on the current signal
 * path. A command is looked up in a table built by the constructor, and its operation reads
 * loosely typed JSON parameters through shared readers before changing anything with them.
 * Commands for the global map go to the MIDI processor; those for a preset's own assignments fetch
 * the signal path afresh on each call, since it may be absent. Automation changes that succeed are
 * also reported to the host. Results are written through a reference, and some operations leave it
 * untouched.
 */
#include "midi/MidiNativeCommandHandler.h"

#include "app/JsonSafe.h"
#include "app/Log.h"
#include "app/ProductHelper.h"
#include "sigpath/IRuvoSigPath.h"

#include <climits>
#include <cmath>
#include <set>

using ov::json::member;

namespace {
// Null, {} and [] count as empty, while 0, false and "" do not. A control number of 0 is therefore
// applied and not mistaken for a missing one.
bool notEmpty(const Json::Value& v) { return !v.isNull() && !((v.isArray() || v.isObject()) && v.empty()); }
} // namespace

MidiNativeCommandHandler::MidiNativeCommandHandler(MidiProcessor& midi, IMidiHost& host, Services services)
    : m_midiProcessor(midi), m_host(host), m_services(std::move(services)) {
    using H = MidiNativeCommandHandler;
    // Wraps a member function as a Command. The closure holds this object's address, so the
    // handler must not be copied or moved while its table is in use: a copy's table would still
    // call the original.
    auto bind = [this](void (H::*f)(const Json::Value&, Json::Value&)) {
        return [this, f](const Json::Value& p, Json::Value& r) { (this->*f)(p, r); };
    };
    // Names are matched exactly, including case, and commandNames() returns them in this order.
    m_table = {{"UpdateFxAssignments", bind(&H::UpdateFxAssignments)},
               {"QueryGlobalSetting", bind(&H::QueryGlobalSetting)},
               {"NewAssignment", bind(&H::NewAssignment)},
               {"DeleteAssignment", bind(&H::DeleteAssignment)},
               {"UpdateAssignment", bind(&H::UpdateAssignment)},
               {"Enable", bind(&H::Enable)},
               {"Disable", bind(&H::Disable)},
               {"SelectChannel", bind(&H::SelectChannel)},
               {"StartMIDILearn", bind(&H::StartMIDILearn)},
               {"QueryFxAssignments", bind(&H::QueryFxAssignments)},
               {"SetCcNumber", bind(&H::SetCcNumber)},
               {"SetAutomationProgramNumber", bind(&H::SetAutomationProgramNumber)},
               {"SaveMidiSetting", bind(&H::SaveMidiSetting)},
               {"LoadMidiSetting", bind(&H::LoadMidiSetting)}};
}

bool MidiNativeCommandHandler::processCommand(const std::string& command, const Json::Value& params,
                                              Json::Value& result) {
    for (auto& [name, run] : m_table)
        if (name == command) {
            // An exception ends only the current command. Whatever the operation had already
            // changed or written to the result stays.
            try {
                run(params, result);
            } catch (const std::exception& e) { // a malformed parameter never escapes a command
                OVLOG(OV_LOG_ERR, "MIDIControl.%s failed: %s", command.c_str(), e.what());
            }
            // True means that the name was found, not that the operation succeeded; success is
            // told through the result where the operation sets one.
            return true;
        }
    OVLOG(OV_LOG_ERR, "cmd not found. %s", command.c_str());
    return false;
}

std::vector<std::string> MidiNativeCommandHandler::commandNames() const {
    std::vector<std::string> out;
    for (auto& e : m_table) out.push_back(e.first);
    return out;
}

ov::FxIndex MidiNativeCommandHandler::readFxIndex(const Json::Value& v) {
    ov::FxIndex i;
    const Json::Value& g = member(v, "group");
    // The whole-number and range tests come before the cast, because converting a double outside
    // the int range is undefined. A group of 2.0 is read as 2, while 2.5 or text leaves the
    // default group in place.
    if (g.isInt() || (g.isDouble() && std::floor(g.asDouble()) == g.asDouble() && g.asDouble() >= INT_MIN &&
                      g.asDouble() <= INT_MAX))
        i.group = int(g.asDouble());
    i.channel = ov::json::integer(member(v, "channel"));
    i.index = ov::json::integer(member(v, "index"));
    return i;
}

bool MidiNativeCommandHandler::readNumberParam(const Json::Value& v, int& out) {
    // Booleans are refused explicitly, so true is never taken as 1.
    if (v.isNumeric() && !v.isBool()) {
        out = ov::json::integer(v);
        return true;
    }
    if (v.isString()) {
        out = int(MidiProcessor::readNumber(v.asString()));
        return true;
    }
    // Null reads as 0 and succeeds, so an absent member behaves like a given zero. Callers that
    // must tell the two apart test with notEmpty() first.
    if (v.isNull()) {
        out = 0;
        return true;
    }
    return false;
}

void MidiNativeCommandHandler::tellHost(int n) {
    auto* sp = m_host.sigPath();
    // Negative numbers are not reported. The value is read back from the signal path, so this has
    // to run after the assignment is made.
    if (n >= 0 && sp && m_services.tellHost) m_services.tellHost(n, sp->GetFirstAutomationValue(n));
}

void MidiNativeCommandHandler::UpdateFxAssignments(const Json::Value& p, Json::Value& r) {
    auto* sp = m_host.sigPath();
    // Without a signal path the result stays as the caller passed it.
    if (!sp) return;
    const ov::FxIndex fx = readFxIndex(member(p, "index"));
    const Json::Value& power = member(p, "power");
    int n = 0;
    // An empty member skips the power assignment altogether, so the page can send parameters
    // without touching the power switch's number.
    if (const Json::Value& cc = member(power, "control_number"); notEmpty(cc) && readNumberParam(cc, n))
        sp->SetupMidi(fx, 997, n);
    bool ok = true;
    if (const Json::Value& ap = member(power, "automation_parameter"); notEmpty(ap)) {
        if (readNumberParam(ap, n)) {
            // The signal path may refuse the assignment; the host is told only when it was
            // accepted.
            ok = sp->CheckAndSetAutomation(n, fx, 997);
            if (ok) tellHost(n);
        } else {
            ok = false;
        }
    }
    const Json::Value& params = member(p, "parameters");
    // Anything but an array counts as no entries, so the loop is skipped.
    const Json::ArrayIndex count = params.isArray() ? params.size() : 0;
    for (Json::ArrayIndex i = 0; i < count; ++i) {
        const Json::Value& e = params[i];
        int cc = 0, ap = 0;
        // Both numbers are read before either is applied, so a malformed entry changes nothing. A
        // missing number is null here and is applied as 0, unlike in the power part above.
        if (!readNumberParam(member(e, "control_number"), cc) || !readNumberParam(member(e, "automation_parameter"), ap)) {
            OVLOG(OV_LOG_ERR, "UpdateFxAssignments: entry %u is not numbers; skipped", unsigned(i));
            ok = false;
            continue;
        }
        // The position in the array is the parameter number: the third entry sets parameter 2. A
        // skipped entry keeps its position, so the later ones do not shift.
        sp->SetupMidi(fx, int(i), cc);
        if (!sp->CheckAndSetAutomation(ap, fx, int(i)))
            ok = false;
        else
            tellHost(ap);
    }
    // One refused entry makes the whole result -1, yet the entries that were accepted stay in
    // force.
    r = ok ? 0 : -1;
}

void MidiNativeCommandHandler::QueryGlobalSetting(const Json::Value&, Json::Value& r) { r = m_midiProcessor.setting(); }

void MidiNativeCommandHandler::NewAssignment(const Json::Value& p, Json::Value& r) {
    const std::string type = ov::json::str(member(p, "type"));
    // Result codes: -2 for an unknown type, -1 for a refused value or a failed add, 0 for success.
    if (type != "cc" && type != "pc") {
        r = -2;
        return;
    }
    const Json::Value& behavior = member(p, "behavior");
    int number = 0;
    // The type decides which member holds the number. Only a plain string is accepted as the
    // behaviour, so an entry with a bank and a preset cannot be added through this command.
    if (!behavior.isString() || !readNumberParam(member(p, type == "cc" ? "control_number" : "pc_number"), number)) {
        OVLOG(OV_LOG_ERR, "NewAssignment: behaviour or number of the wrong type; refused");
        r = -1;
        return;
    }
    const bool added = type == "cc" ? m_midiProcessor.AddCcHandler(number, Json::Value(behavior.asString()))
                                    : m_midiProcessor.AddPcHandler(number, Json::Value(behavior.asString()));
    r = added ? 0 : -1;
}

void MidiNativeCommandHandler::DeleteAssignment(const Json::Value& p, Json::Value& r) {
    const std::string type = ov::json::str(member(p, "type"));
    int number = 0;
    // A number that cannot be read deletes nothing. One that is absent reads as 0 and addresses
    // number 0.
    if (type == "cc" && readNumberParam(member(p, "control_number"), number)) {
        m_midiProcessor.DeleteCcHandler(number, member(p, "behavior"));
    } else if (type == "pc" && readNumberParam(member(p, "pc_number"), number)) {
        // A program-change entry is identified by bank, behaviour and preset together, so all
        // three are passed on as the page sent them.
        Json::Value entry(Json::objectValue);
        entry["bank_id"] = member(p, "bank_id");
        entry["behavior"] = member(p, "behavior");
        entry["preset_id"] = member(p, "preset_id");
        m_midiProcessor.DeletePcHandler(number, entry);
    }
    // The result is 0 whether or not an entry was deleted.
    r = 0;
}

void MidiNativeCommandHandler::UpdateAssignment(const Json::Value& p, Json::Value& r) {
    const std::string type = ov::json::str(member(p, "type"));
    const Json::Value& oldV = member(p, "old_number");
    const Json::Value& newV = member(p, "new_number");
    if (type != "cc" && type != "pc") {
        r = -2;
        return;
    }
    // Stricter than readNumberParam(): numbers given as text are refused here, so "5" fails while
    // 5 and null pass.
    if (!(oldV.isNumeric() || oldV.isNull()) || !(newV.isNumeric() || newV.isNull())) {
        OVLOG(OV_LOG_ERR, "UpdateAssignment: numbers of the wrong type; refused");
        r = -1;
        return;
    }
    const int oldN = ov::json::integer(oldV), newN = ov::json::integer(newV);
    const Json::Value& behavior = member(p, "behavior");
    if (type == "cc") {
        if (!behavior.isString()) {
            r = -1;
            return;
        }
        // The new number is added before the old one is deleted, so a refused add leaves the
        // existing assignment working. Moving from 20 to 21 adds on 21 first and clears 20 only
        // after that succeeded.
        if (m_midiProcessor.AddCcHandler(newN, Json::Value(behavior.asString()))) {
            r = 0;
            m_midiProcessor.DeleteCcHandler(oldN, behavior);
        } else {
            r = -1;
        }
        return;
    }
    if (!behavior.isString() || behavior.asString() != "preset.goto") return;
    // An entry on the new number whose preset no bank holds any more gives way.
    const Json::Value current = member(member(m_midiProcessor.setting(), "program_change"), std::to_string(newN).c_str());
    if (current.isArray())
        for (const Json::Value& e : current) {
            const Json::Value& id = member(e, "preset_id");
            if (!id.isString() || !m_host.hasPreset(id.asString())) {
                m_midiProcessor.DeletePcHandler(newN, e);
                m_midiProcessor.SaveSetting();
                // At most one stale entry is removed per call. An entry without a text preset id
                // counts as stale too.
                break;
            }
        }
    Json::Value entry(Json::objectValue);
    entry["behavior"] = "preset.goto";
    entry["bank_id"] = ov::json::str(member(p, "bank_id"));
    entry["preset_id"] = ov::json::str(member(p, "preset_id"));
    // The same order as for controllers: add on the new number, then remove the identical entry
    // from the old one, so that a refusal loses nothing.
    if (m_midiProcessor.AddPcHandler(newN, entry)) {
        m_midiProcessor.DeletePcHandler(oldN, entry);
        r = 0;
    } else {
        r = -1;
    }
}

void MidiNativeCommandHandler::Enable(const Json::Value&, Json::Value&) {
    // Changes only the "enabled" member, so the assignments survive switching MIDI off and on
    // again.
    m_midiProcessor.updateSetting([](Json::Value& s) { s["enabled"] = true; });
}

void MidiNativeCommandHandler::Disable(const Json::Value&, Json::Value&) {
    m_midiProcessor.updateSetting([](Json::Value& s) { s["enabled"] = false; });
}

void MidiNativeCommandHandler::SelectChannel(const Json::Value& p, Json::Value&) {
    if (!p.isArray()) {
        OVLOG(OV_LOG_ERR, "SelectChannel: the channels are not a list; nothing changed");
        return;
    }
    // The set sorts the channels and drops repeats, so [3, 1, 3] is stored as [1, 3]. Elements
    // that are not numbers are passed over.
    std::set<int> channels;
    for (const Json::Value& c : p)
        if (c.isNumeric() && !c.isBool()) channels.insert(ov::json::integer(c));
    Json::Value list(Json::arrayValue);
    for (int c : channels) {
        if (c < 1 || c > 16) break;
        list.append(c);
    }
    // Replaces the whole stored list; channels are not merged with the earlier selection.
    m_midiProcessor.updateSetting([&](Json::Value& s) { s["listen_channels"] = list; });
}

void MidiNativeCommandHandler::StartMIDILearn(const Json::Value&, Json::Value&) { m_midiProcessor.startMidiLearn(); }

void MidiNativeCommandHandler::QueryFxAssignments(const Json::Value& p, Json::Value& r) {
    auto* sp = m_host.sigPath();
    // With no signal path there is nothing to describe, and the result is left untouched.
    if (!sp) return;
    r = sp->SerializeQueryFxMidiAssignments(readFxIndex(member(p, "effect_index")));
    OVLOG(OV_LOG_LOG, "result = %s", r.toStyledString().c_str());
}

void MidiNativeCommandHandler::SetCcNumber(const Json::Value& p, Json::Value&) {
    auto* sp = m_host.sigPath();
    int cc = 0, knob = 0;
    // Both numbers are checked before the change. A missing one reads as 0, so a command without
    // "knob_index" addresses parameter 0.
    if (!sp || !readNumberParam(member(p, "cc_number"), cc) || !readNumberParam(member(p, "knob_index"), knob)) {
        OVLOG(OV_LOG_ERR, "SetCcNumber: parameters of the wrong type; nothing changed");
        return;
    }
    sp->SetupMidi(readFxIndex(member(p, "effect_index")), knob, cc);
}

void MidiNativeCommandHandler::SetAutomationProgramNumber(const Json::Value& p, Json::Value& r) {
    auto* sp = m_host.sigPath();
    int n = 0, knob = 0;
    if (!sp || !readNumberParam(member(p, "program_number"), n) || !readNumberParam(member(p, "knob_index"), knob)) {
        // This command answers with true or false, not with the 0 and -1 used by the assignment
        // commands.
        r = false;
        return;
    }
    const bool ok = sp->CheckAndSetAutomation(n, readFxIndex(member(p, "effect_index")), knob);
    // Reported only after the assignment was accepted, since the value is looked up through the
    // automation number just set.
    if (ok) tellHost(n);
    r = ok;
}

void MidiNativeCommandHandler::SaveMidiSetting(const Json::Value&, Json::Value&) {
    auto* sp = m_host.sigPath();
    // An unset service is treated like having no current preset: the path stays empty and nothing
    // is written.
    const std::string path = m_services.currentPresetMidiFile ? m_services.currentPresetMidiFile() : std::string();
    if (!sp || path.empty()) {
        OVLOG(OV_LOG_ERR, "current preset has not been set");
        return;
    }
    // A failed write is only logged; the command has no result to carry it.
    if (!ProductHelper::writeJsonToFile(sp->SerializeMidiData(), path))
        OVLOG(OV_LOG_ERR, "Save Midi setting failed, path=%s", path.c_str());
}

void MidiNativeCommandHandler::LoadMidiSetting(const Json::Value&, Json::Value&) {
    auto* sp = m_host.sigPath();
    if (!sp) return;
    const std::string path = m_services.currentPresetMidiFile ? m_services.currentPresetMidiFile() : std::string();
    if (path.empty()) {
        // With no current preset the assignments are cleared, so those of an earlier preset do not
        // stay active.
        sp->ClearAllMidiData();
        OVLOG(OV_LOG_ERR, "current preset has not been set");
        return;
    }
    // A missing file is handled apart from an unreadable one: it means that the preset has no
    // saved assignments, so the map is emptied without an error being logged.
    if (!ProductHelper::fileExistsAtPath(path)) {
        sp->ClearAllMidiData();
        return;
    }
    // Read first: a file that does not load leaves the preset's map as it was.
    Json::Value doc;
    if (!ProductHelper::readJsonFile(path, doc) || !doc.isObject()) {
        OVLOG(OV_LOG_ERR, "Load Midi setting failed, path=%s", path.c_str());
        return;
    }
    // Cleared only once the document is known to be a JSON object, and before it is applied, so
    // the old assignments are gone when the new ones go in.
    sp->ClearAllMidiData();
    sp->DeserializeMidiData(doc);
}
