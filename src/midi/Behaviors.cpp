/*
 * Turns MIDI-triggered actions into calls on the host or its signal path, and tells the editor
 * about them. A table maps each behaviour id to a creator, and registration binds the host and
 * editor to it, so the MIDI processor can build a behaviour from an id and an optional parameter.
 * When triggered, Do runs the action through Do1 and then posts a message. Host, signal path and
 * editor may each be null: without an editor the action still runs, and without a host or path it
 * does nothing.
 */
#include "midi/Behaviors.h"

#include "app/Log.h"
#include "midi/MidiProcessor.h"
#include "sigpath/IRuvoSigPath.h"

// A message follows only when Do1 reports that it acted, and it carries the behaviour's name with
// a null payload.
void IMidiNotifyBehavior::Do(void* arg) {
    if (Do1(arg) && m_editor) m_editor->insertMessage(ov::midi::OVMessageFactory::createMessage(name(), Json::Value()));
}

// Unlike the notifying kind, this posts "toggle_fx" whatever Do1 did; with no signal path the
// payload is a null JSON value.
void IToggleFxBehavior::Do(void* arg) {
    const Json::Value v = Do1(arg);
    if (m_editor) m_editor->insertMessage(ov::midi::OVMessageFactory::createMessage("toggle_fx", v));
}

namespace {
ov::zema::IRuvoSigPath* pathOf(IMidiHost* host) { return host ? host->sigPath() : nullptr; }
} // namespace

Json::Value ToggleAmp1Behavior::Do1(void*) {
    Json::Value out;
    // The signal path fills out with the result that Do passes on to the editor.
    if (auto* sp = pathOf(m_processor)) sp->ToggleAmpOrFxAmp1(out);
    return out;
}

Json::Value ToggleAmp2Behavior::Do1(void*) {
    Json::Value out;
    if (auto* sp = pathOf(m_processor)) sp->ToggleAmpOrFxAmp2(out);
    return out;
}

Json::Value ToggleFxByNameBehavior::Do1(void*) {
    Json::Value out;
    if (auto* sp = pathOf(m_processor)) sp->ToggleFxByName(m_fxName, out);
    return out;
}

// param must point to a std::string, as the cast from void* cannot check it; null gives an empty
// effect name. The caller receives a raw pointer from new.
IBehavior* ToggleFxByNameBehavior::CreateInstance(IMidiHost* p, IMidiEditor* e, void* param) {
    return new ToggleFxByNameBehavior(p, e, param ? *static_cast<std::string*>(param) : std::string());
}

bool SwitchChBehavior::Do1(void*) {
    if (!m_processor) return false;
    m_processor->setSplitterParams(0, 0.f);
    m_processor->setSplitterParams(1, m_output);
    return true;
}

bool ToggleTunerBehavior::Do1(void*) {
    if (!m_processor) return false;
    if (m_processor->isTunerOn())
        m_processor->tunerOff();
    else
        m_processor->tunerOn();
    return true;
}

bool SwitchSceneBehavior::Do1(void*) {
    auto* sp = pathOf(m_processor);
    if (!sp) return false;
    // The scene slots are expanded before the scene is loaded, and an expanded set is left as it
    // is. The result of LoadScene is dropped, so true means the load was requested, not that it
    // succeeded.
    if (!sp->isSceneSlotExpanding()) sp->ExpandSceneSlot();
    (void)sp->LoadScene(m_slot);
    return true;
}

// The "behavior" value is the same id the table below uses for this kind, with the two ids that
// PresetGotoParam supplies.
Json::Value PresetGotoBehavior::getJsonIdentity() const {
    Json::Value v(Json::objectValue);
    v["behavior"] = "preset.goto";
    v["bank_id"] = m_bankId;
    v["preset_id"] = m_presetId;
    return v;
}

bool PresetGotoBehavior::Do1(void*) {
    // An unknown preset id stops here, before either the editor or the host is asked to change
    // anything.
    if (!m_processor || !m_processor->hasPreset(m_presetId)) return false;
    // An editor that accepts events gets the request as a message and the host is not told to load
    // here; otherwise the host loads the preset directly, for example when no editor is open. The
    // bank id matters just to the message.
    if (m_editor && m_editor->acceptsEvents()) {
        Json::Value v(Json::objectValue);
        v["bank_id"] = m_bankId;
        v["preset_id"] = m_presetId;
        m_editor->insertMessage(ov::midi::OVMessageFactory::createMessage(name(), v));
        return true;
    }
    m_processor->loadPresetByUuid(m_presetId);
    return true;
}

IBehavior* PresetGotoBehavior::CreateInstance(IMidiHost* p, IMidiEditor* e, void* param) {
    // param must point to a PresetGotoParam; null leaves both ids empty.
    const auto* g = static_cast<PresetGotoParam*>(param);
    return new PresetGotoBehavior(p, e, g ? g->bank_id : std::string(), g ? g->preset_id : std::string());
}

namespace ov::midi {
const std::vector<std::pair<const char*, BehaviorCreator>>& behaviorKinds() {
    // Built once on the first call and kept for the life of the program, so the returned reference
    // stays valid. An id must match the string a mapping uses, so renaming one breaks mappings
    // that hold the old id.
    static const std::vector<std::pair<const char*, BehaviorCreator>> kinds = {
        {"preset.preset+", &PresetNextBehavior::CreateInstance},
        {"preset.preset-", &PresetPrevBehavior::CreateInstance},
        {"preset.bank+", &BankNextBehavior::CreateInstance},
        {"preset.bank-", &BankPrevBehavior::CreateInstance},
        {"switch.amp1", &ToggleAmp1Behavior::CreateInstance},
        {"switch.amp2", &ToggleAmp2Behavior::CreateInstance},
        {"switch.ch1", &SwitchCh1Behavior::CreateInstance},
        {"switch.ch2", &SwitchCh2Behavior::CreateInstance},
        {"switch.ch12", &SwitchCh12Behavior::CreateInstance},
        {"utility.tuner", &ToggleTunerBehavior::CreateInstance},
        {"utility.tap_bpm", &TapBpmBehavior::CreateInstance},
        {"switch.fx", &ToggleFxByNameBehavior::CreateInstance},
        {"preset.goto", &PresetGotoBehavior::CreateInstance},
        {"switch.scene1", &SwitchScene1Behavior::CreateInstance},
        {"switch.scene2", &SwitchScene2Behavior::CreateInstance},
        {"switch.scene3", &SwitchScene3Behavior::CreateInstance},
        {"switch.scene4", &SwitchScene4Behavior::CreateInstance},
        {"toggle.looper_play", &ToggleLooperPlayBehavior::CreateInstance},
        {"toggle.looper_replay", &ToggleLooperReplayBehavior::CreateInstance},
        {"toggle.looper_clear", &ToggleLooperClearBehavior::CreateInstance},
        {"toggle.looper_rec_dub", &ToggleLooperRecDubBehavior::CreateInstance},
        {"toggle.looper_undo_redo", &ToggleLooperUndoRedoBehavior::CreateInstance},
    };
    return kinds;
}

void registerBehaviors(MidiProcessor& processor, IMidiHost* host, IMidiEditor* editor) {
    // Each registered function keeps host and editor as raw pointers, so both must outlive the
    // registrations. param is passed through unchanged, and its type has to suit the creator: a
    // string for "switch.fx", a PresetGotoParam for "preset.goto".
    for (const auto& [id, create] : behaviorKinds())
        processor.RegisterCreateFunction(id, [create, host, editor](void* param) { return create(host, editor, param); });
}
} // namespace ov::midi
